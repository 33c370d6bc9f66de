#include "platform/SystemChangeWatcher.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <set>
#include <string>

namespace platform {

namespace {

// One address change is several messages (the address, its local route, a flag change): they
// make one call when no further one has come for this long.
constexpr guint kBurstMs = 100;
constexpr size_t kBufferSize = 32768;

uint32_t U32(const rtattr* a) {
  uint32_t v = 0;
  if (RTA_PAYLOAD(a) >= sizeof v) std::memcpy(&v, RTA_DATA(a), sizeof v);
  return v;
}

std::string Bytes(const rtattr* a) {
  return std::string(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
}

template <typename T>
void Append(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Each whole message of a received datagram in turn, until `each` returns false. The sizes stay
// unsigned (the header's macros compare them with an int), and a message whose padding runs past
// the end is the last one.
template <typename F>
void ForEachMessage(char* buffer, size_t length, F&& each) {
  size_t offset = 0;
  while (length - offset >= sizeof(nlmsghdr)) {
    auto* h = reinterpret_cast<nlmsghdr*>(buffer + offset);
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > length - offset) break;
    if (!each(h)) break;
    const size_t step = NLMSG_ALIGN(h->nlmsg_len);
    if (step > length - offset) break;
    offset += step;
  }
}

}  // namespace

struct SystemChangeWatcher::Watch {
  SystemChangeWatcher* owner = nullptr;
  std::function<void(Change)> changed;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;

  int netlink = -1;
  GSource* netlinkSource = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  GSource* burst = nullptr;
  unsigned due = 0;                 // bits of the Change values due at the end of the burst
  std::set<std::string> addresses;  // family, prefix, interface and address of each
  std::set<std::string> routes;     // family, interface, gateway and metric of each default

  void Open() {
    OpenNetlink();
    OpenSystemBus();
  }

  // Subscribed before the state is read, so nothing falls between the two; a change in that
  // moment is taken as state, as it happened before the watch began.
  void OpenNetlink() {
    netlink = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (netlink < 0) return;
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(netlink, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(netlink);
      netlink = -1;
      return;
    }
    Dump(RTM_GETADDR);
    Dump(RTM_GETROUTE);
    netlinkSource = g_unix_fd_source_new(netlink, G_IO_IN);
    // A file-descriptor source calls back with the descriptor and condition; GLib casts so too.
    g_source_set_callback(netlinkSource,
                          reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnNetlink)),
                          this, nullptr);
    g_source_attach(netlinkSource, context);
    owner->watchesNetwork_.store(true);
  }

  // The kernel's present addresses or routes, on a socket of their own.
  void Dump(uint16_t type) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return;
    timeval wait{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
      nlmsghdr header;
      rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = AF_UNSPEC;
    if (send(fd, &request, request.header.nlmsg_len, 0) >= 0) {
      alignas(nlmsghdr) static thread_local char buffer[kBufferSize];
      for (bool done = false; !done;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        ForEachMessage(buffer, static_cast<size_t>(n), [&](nlmsghdr* h) {
          if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
            done = true;
            return false;
          }
          Apply(h);
          return true;
        });
      }
    }
    close(fd);
  }

  void OpenSystemBus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) {
      g_clear_error(&error);
      return;
    }
    // A connection of our own rather than the process's shared one: it is closed at Stop.
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) {
      g_clear_error(&error);
      return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Sent by the owner of logind's name alone: the bus delivers no one else's.
    subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForSleep, this,
        nullptr);
    owner->watchesResume_.store(true);
  }

  void Close() {
    if (burst != nullptr) {
      g_source_destroy(burst);
      g_source_unref(burst);
      burst = nullptr;
    }
    if (bus != nullptr) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      bus = nullptr;
    }
    if (netlinkSource != nullptr) {
      g_source_destroy(netlinkSource);
      g_source_unref(netlinkSource);
      netlinkSource = nullptr;
    }
    if (netlink >= 0) close(netlink);
    netlink = -1;
  }

  // Takes one message into the known state; true when it changed it.
  bool Apply(const nlmsghdr* h) {
    switch (h->nlmsg_type) {
      case RTM_NEWADDR:
      case RTM_DELADDR: {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return false;
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        std::string address, local;
        int len = static_cast<int>(IFA_PAYLOAD(h));
        for (auto* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
          if (a->rta_type == IFA_ADDRESS) address = Bytes(a);
          if (a->rta_type == IFA_LOCAL) local = Bytes(a);
        }
        std::string key;
        Append(key, ifa->ifa_family);
        Append(key, ifa->ifa_prefixlen);
        Append(key, ifa->ifa_index);
        key += local.empty() ? address : local;
        return h->nlmsg_type == RTM_NEWADDR ? addresses.insert(key).second
                                            : addresses.erase(key) > 0;
      }
      case RTM_NEWROUTE:
      case RTM_DELROUTE: {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
        if (rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST) return false;
        uint32_t table = rt->rtm_table, oif = 0, metric = 0;
        std::string gateway;
        int len = static_cast<int>(RTM_PAYLOAD(h));
        for (auto* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
          if (a->rta_type == RTA_TABLE) table = U32(a);
          if (a->rta_type == RTA_OIF) oif = U32(a);
          if (a->rta_type == RTA_PRIORITY) metric = U32(a);
          if (a->rta_type == RTA_GATEWAY) gateway = Bytes(a);
        }
        if (table != RT_TABLE_MAIN) return false;
        std::string key;
        Append(key, rt->rtm_family);
        Append(key, oif);
        Append(key, metric);
        key += gateway;
        return h->nlmsg_type == RTM_NEWROUTE ? routes.insert(key).second : routes.erase(key) > 0;
      }
      default:
        return false;
    }
  }

  void Due(Change change) {
    due |= 1u << static_cast<unsigned>(change);
    if (burst != nullptr) return;
    burst = g_timeout_source_new(kBurstMs);
    g_source_set_callback(burst, OnBurstOver, this, nullptr);
    g_source_attach(burst, context);
  }

  static gboolean OnNetlink(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Watch*>(data);
    alignas(nlmsghdr) static thread_local char buffer[kBufferSize];
    bool changed = false;
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0) {
        // Messages lost to a full queue: whatever they said, something changed.
        if (errno == ENOBUFS) changed = true;
        if (errno == EINTR || errno == ENOBUFS) continue;
        break;
      }
      if (n == 0) break;
      ForEachMessage(buffer, static_cast<size_t>(n), [&](nlmsghdr* h) {
        if (self->Apply(h)) changed = true;
        return true;
      });
    }
    if (changed) self->Due(Change::kNetwork);
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnBurstOver(gpointer data) {
    auto* self = static_cast<Watch*>(data);
    const unsigned due = self->due;
    self->due = 0;
    g_source_unref(self->burst);
    self->burst = nullptr;
    for (Change c : {Change::kResumed, Change::kNetwork}) {
      if (due & (1u << static_cast<unsigned>(c))) self->changed(c);
    }
    return G_SOURCE_REMOVE;
  }

  static void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean goingToSleep = TRUE;
    g_variant_get(parameters, "(b)", &goingToSleep);
    if (!goingToSleep) static_cast<Watch*>(data)->Due(Change::kResumed);
  }
};

SystemChangeWatcher::SystemChangeWatcher() = default;

SystemChangeWatcher::~SystemChangeWatcher() {
  Stop();
}

void SystemChangeWatcher::Start(std::function<void(Change)> changed) {
  if (thread_.joinable()) return;
  watch_ = std::make_unique<Watch>();
  watch_->owner = this;
  watch_->changed = std::move(changed);
  watch_->context = g_main_context_new();
  watch_->loop = g_main_loop_new(watch_->context, FALSE);
  std::promise<void> watching;
  std::future<void> started = watching.get_future();
  Watch* w = watch_.get();
  thread_ = std::thread([w, &watching] {
    g_main_context_push_thread_default(w->context);
    w->Open();
    watching.set_value();
    g_main_loop_run(w->loop);
    w->Close();
    g_main_context_pop_thread_default(w->context);
  });
  started.wait();
}

void SystemChangeWatcher::Stop() {
  if (!thread_.joinable()) return;
  // Quit from inside the loop: a quit before the loop runs would be lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      watch_->loop, nullptr);
  g_source_attach(quit, watch_->context);
  g_source_unref(quit);
  thread_.join();
  g_main_loop_unref(watch_->loop);
  g_main_context_unref(watch_->context);
  watch_.reset();
  watchesNetwork_.store(false);
  watchesResume_.store(false);
}

std::unique_ptr<IChangeWatcher> MakeSystemChangeWatcher() {
  return std::make_unique<SystemChangeWatcher>();
}

}  // namespace platform

// The drive operations around a call stuck on a dead server, in the fake world: a drive is listed
// through the place its link names, so a listing stuck on the primary's mount never makes the
// failover bound to the same letter look unlistable; a share whose listing is stuck is unmounted
// without waiting; a fresh mount's listing is not retried while it is stuck.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/DriveOps.h"
#include "platform/FixedText.h"
#include "tests/fakes/FakeDriveEnv.h"

namespace {

std::string Dir(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The fake's file calls, with chosen places stuck: their calls fail at once, as the real layer's
// do while an earlier call is stuck. Records what was listed or looked at.
class StuckFiles : public platform::IFileSystem {
 public:
  explicit StuckFiles(std::shared_ptr<platform::IFileSystem> inner) : inner_(std::move(inner)) {}
  void SetStuck(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    stuck_.insert(Dir(path));
  }
  std::vector<std::string> Listed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return listed_;
  }
  bool ListOne(const std::string& folder) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      listed_.push_back(Dir(folder));
    }
    return !Stuck(folder) && inner_->ListOne(folder);
  }
  bool OpensFolder(const std::string& folder, const platform::SlowAnswer& slow) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      listed_.push_back(Dir(folder));
    }
    return !Stuck(folder) && inner_->OpensFolder(folder, slow);
  }
  bool Readable(const std::string& folder) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      listed_.push_back(Dir(folder));
    }
    return !Stuck(folder) && inner_->Readable(folder);
  }
  bool Exists(const std::string& path) override { return !Stuck(path) && inner_->Exists(path); }
  bool Space(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) override {
    return !Stuck(path) && inner_->Space(path, freeBytes, totalBytes);
  }
  bool Stuck(const std::string& path) override {
    std::lock_guard<std::mutex> hold(mutex_);
    return stuck_.count(Dir(path)) > 0;
  }

 private:
  std::shared_ptr<platform::IFileSystem> inner_;
  std::mutex mutex_;  // guards stuck_ and listed_
  std::set<std::string> stuck_;
  std::vector<std::string> listed_;
};

// Counts waited and unwaited unmounts.
class CountingMounts : public platform::INetworkMounts {
 public:
  explicit CountingMounts(std::shared_ptr<platform::INetworkMounts> inner)
      : inner_(std::move(inner)) {}
  bool Mount(const std::string& h, const std::string& s, const std::string& u, const std::string& p,
             std::string* path, platform::MountError* error = nullptr) override {
    return inner_->Mount(h, s, u, p, path, error);
  }
  bool Unmount(const std::string& h, const std::string& s) override {
    ++waited;
    return inner_->Unmount(h, s);
  }
  void StartUnmount(const std::string& h, const std::string& s) override {
    ++unwaited;
    inner_->Unmount(h, s);
  }
  bool ShareOfPath(const std::string& path, std::string* h, std::string* s) override {
    return inner_->ShareOfPath(path, h, s);
  }
  int waited = 0, unwaited = 0;

 private:
  std::shared_ptr<platform::INetworkMounts> inner_;
};

ShareTarget Remote(const std::string& host, const std::string& share) {
  ShareTarget t{};
  fixedtext::Set(t.host, host);
  fixedtext::Set(t.directory, share);
  return t;
}

class DriveOpsStuckTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.AddHost("nas1");
    world_.AddHost("nas2");
    world_.AddShare("nas1", "data", "", "");
    world_.AddShare("nas2", "data", "", "");
    platform::DriveEnv env = world_.Env();
    files_ = std::make_shared<StuckFiles>(env.files);
    mounts_ = std::make_shared<CountingMounts>(env.mounts);
    env.files = files_;
    env.mounts = mounts_;
    ops_ = std::make_unique<CDriveOps>(env);
  }
  FakeDriveEnv world_;
  std::shared_ptr<StuckFiles> files_;
  std::shared_ptr<CountingMounts> mounts_;
  std::unique_ptr<CDriveOps> ops_;
};

TEST_F(DriveOpsStuckTest, AListingStuckOnThePrimaryLeavesTheFailoverOnTheSameLetterListable) {
  const std::string primary = FakeDriveEnv::MountPath("nas1", "data");
  const std::string failover = FakeDriveEnv::MountPath("nas2", "data");
  ASSERT_EQ(ops_->ConnectTarget('F', Remote("nas1", "data")), 1);
  EXPECT_EQ(ops_->DrivePresent('F'), 1);
  EXPECT_EQ(files_->Listed().back(), primary) << "listed through the link's target";

  world_.SetHostUp("nas1", false);
  files_->SetStuck(primary);
  EXPECT_EQ(ops_->DrivePresent('F'), 0);
  EXPECT_EQ(ops_->FreeSpace('F'), 0u);
  EXPECT_EQ(ops_->DisconnectTarget('F', Remote("nas1", "data")), 1);
  EXPECT_EQ(mounts_->unwaited, 1) << "the stuck share's unmount is not waited for";
  EXPECT_EQ(mounts_->waited, 0);

  ASSERT_EQ(ops_->ConnectTarget('F', Remote("nas2", "data")), 1);
  EXPECT_EQ(ops_->DrivePresent('F'), 1) << "the old target's stuck call does not block the letter";
  EXPECT_GT(ops_->FreeSpace('F'), 0u);
  EXPECT_EQ(files_->Listed().back(), failover);

  // A share that answers is unmounted and waited for as before.
  EXPECT_EQ(ops_->DisconnectTarget('F', Remote("nas2", "data")), 1);
  EXPECT_EQ(mounts_->waited, 1);
  EXPECT_EQ(mounts_->unwaited, 1);
}

TEST_F(DriveOpsStuckTest, AFreshMountWhoseListingIsStuckIsNotTriedAgain) {
  files_->SetStuck(FakeDriveEnv::MountPath("nas1", "data"));
  EXPECT_EQ(ops_->ConnectTarget('G', Remote("nas1", "data")), 0);
  EXPECT_EQ(files_->Listed().size(), 1u) << "one listing, no settling retries";
  EXPECT_EQ(ops_->TestTarget('H', Remote("nas1", "data")), 0);
  EXPECT_EQ(files_->Listed().size(), 2u);
}

struct PlaceCase {
  const char* name;
  const char* link;  // empty: the user's own entry
  const char* listed;
};

class DrivePlaceTest : public DriveOpsStuckTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(DrivePlaceTest, ListsWhatTheEntryLeadsTo) {
  const PlaceCase& c = GetParam();
  world_.AddFolder("/fake/local/copy");
  world_.AddFolder("/fake/Drives/copy");
  if (*c.link)
    world_.AddLink('K', c.link);
  else
    world_.AddOwnEntry('K');
  ops_->DrivePresent('K');
  ASSERT_FALSE(files_->Listed().empty());
  EXPECT_EQ(files_->Listed().back(), c.listed);
}

INSTANTIATE_TEST_SUITE_P(
    Places, DrivePlaceTest,
    testing::Values(PlaceCase{"absolute_link", "/fake/local/copy", "/fake/local/copy"},
                    PlaceCase{"relative_link_from_the_drive_folder", "copy", "/fake/Drives/copy"},
                    PlaceCase{"own_entry", "", "/fake/Drives/K"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

#include "reporting/ActionList.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/FixedText.h"
#include "platform/Notice.h"
#include "platform/Paths.h"
#include "platform/UnreadableText.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRecordSize = sizeof(ActionRecord);

// The text after the last '/' or '\': old files may still name Windows paths.
std::string FileNameOf(const std::string& program) {
  size_t cut = program.find_last_of("/\\");
  return cut == std::string::npos ? program : program.substr(cut + 1);
}

// Says once which text of a record read from the file is neither UTF-8 nor code page 1252.
void SayUnreadableTexts(const std::string& path, size_t index, const ActionRecord& rec) {
  const auto view = [](const auto& field) {
    return std::string_view(field, strnlen(field, sizeof field));
  };
  const std::pair<const char*, std::string_view> fields[] = {
      {"description", view(rec.description)},
      {"program", view(rec.program)},
      {"parameters", view(rec.parameters)},
  };
  for (const auto& [name, bytes] : fields) {
    if (fixedtext::EncodingOf(bytes) != fixedtext::Encoding::kUnreadable) continue;
    platform::SayUnreadableText(path + ", record " + std::to_string(index + 1) + " (action " +
                                std::to_string(rec.id) + "), " + name);
  }
}

}  // namespace

CActionList::~CActionList() {
  Release();
}

std::string CActionList::DefaultProgram() {
  const std::string self = platform::ExecutablePath();
  if (self.empty()) return "popnote";  // found through PATH as a last resort
  return (fs::path(self).parent_path() / "popnote").string();
}

void CActionList::AddDefaultAction() {
  ActionRecord rec;
  std::memset(&rec, 0, sizeof rec);
  fixedtext::Set(rec.description, "Meldung");
  fixedtext::Set(rec.program, DefaultProgram());
  fixedtext::Set(rec.parameters, kDefaultParameters);
  rec.minimize = 0;
  Add(rec);
}

int CActionList::Load(const std::string& dataFolder) {
  if (loaded_) Release();
  // A list that fails to load must not keep anything from an earlier load: Save would otherwise
  // overwrite a damaged file with it.
  records_.clear();
  loaded_ = false;
  dirty_ = false;
  path_ = dataFolder + "/" + kFileName;
  platform::RemoveAbandonedFiles(path_);
  cacheId_ = 0;
  cacheIndex_ = 0;
  // Said once per run, whatever the reason: the program goes on without actions.
  const auto refuse = [this](const std::string& why) {
    platform::SayOnce(platform::Notice::kActionFileRefused,
                      why + "; no action is started, added or saved in this run", path_);
    return 0;
  };

  std::error_code ec;
  fs::file_status st = fs::status(path_, ec);
  if (st.type() == fs::file_type::not_found) {
    std::string why;
    if (!platform::CreateEmptyFile(path_, &why)) return refuse(why);
    loaded_ = true;
    AddDefaultAction();
    return 1;
  }
  if (ec) return refuse("cannot read " + path_ + ": " + ec.message());
  if (st.type() != fs::file_type::regular) return refuse(path_ + " is not a file");
  uintmax_t size = fs::file_size(path_, ec);
  if (ec) return refuse("cannot read " + path_ + ": " + ec.message());
  if (size % kRecordSize != 0) {
    return refuse(path_ + " is damaged: its " + std::to_string(size) +
                  " bytes are not a whole number of 640-byte records, so it is left as it is");
  }

  std::ifstream in(path_, std::ios::binary);
  if (!in) return refuse("cannot open " + path_);
  std::vector<ActionRecord> block(size / kRecordSize);
  in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(size));
  if (static_cast<uintmax_t>(in.gcount()) != size) return refuse("cannot read " + path_ + " whole");
  // A file that grew since its size was taken is read again at the next start, not cut now.
  if (in.peek() != std::ifstream::traits_type::eof()) {
    return refuse(path_ + " grew while it was read");
  }
  records_ = std::move(block);
  loaded_ = true;
  for (size_t i = 0; i < records_.size(); ++i) SayUnreadableTexts(path_, i, records_[i]);
  return 1;
}

bool CActionList::Save() {
  if (!loaded_ || !dirty_) return false;
  std::string why;
  if (!platform::ReplaceFile(path_, records_.data(), records_.size() * kRecordSize, &why)) {
    platform::SayOnce(
        platform::Notice::kActionSaveFailed,
        "the action file could not be saved (" + why + "); changes are kept until ORBELIN ends",
        path_);
    return false;
  }
  dirty_ = false;
  return true;
}

void CActionList::Release() {
  if (!loaded_) return;
  if (dirty_) Save();
  records_.clear();
  dirty_ = false;
  loaded_ = false;
  cacheId_ = 0;
  cacheIndex_ = 0;
}

bool CActionList::Add(ActionRecord& rec) {
  if (!loaded_ || records_.size() >= static_cast<size_t>(kMaxRecords)) return false;
  rec.inUse = 1;
  if (rec.id >= 1) {
    if (const ActionRecord* found = Find(rec.id)) {
      records_[static_cast<size_t>(found - records_.data())] = rec;
      dirty_ = true;
      return true;
    }
  }
  const int next = NextId();
  if (next < 1) return false;
  rec.id = next;
  records_.push_back(rec);
  dirty_ = true;
  return true;
}

bool CActionList::Remove(int id) {
  const ActionRecord* found = Find(id);
  if (!found) return false;
  records_[static_cast<size_t>(found - records_.data())].inUse = 0;
  dirty_ = true;
  return true;
}

const ActionRecord* CActionList::Find(int id) {
  if (!loaded_ || records_.empty()) return nullptr;
  if (cacheId_ != 0 && id == cacheId_ && cacheIndex_ < records_.size()) {
    return &records_[cacheIndex_];
  }
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].id == id) {
      cacheId_ = id;
      cacheIndex_ = i;
      return &records_[i];
    }
  }
  return nullptr;
}

int CActionList::NextId() const {
  if (!loaded_ || records_.empty()) return 1;
  int32_t highest = 0;
  for (const ActionRecord& r : records_) highest = std::max(highest, r.id);
  // A file may hold the largest identifier there is; counting past it would overflow.
  if (highest == std::numeric_limits<int32_t>::max()) return 0;
  return highest + 1;
}

void CActionList::FillListView(IActionListView& view) {
  view.DeleteAllItems();
  if (!loaded_ || records_.empty()) return;
  view.SetItemCount(static_cast<int>(records_.size()));
  int row = 0;
  for (const ActionRecord& r : records_) {
    if (r.inUse == 0) continue;
    int at = view.InsertItem(row, fixedtext::Get(r.description), r.id);
    if (at < 0) continue;
    ++row;
    std::string line = FileNameOf(fixedtext::Get(r.program)) + " " + fixedtext::Get(r.parameters);
    line.resize(fixedtext::CutLength(line, 511));
    view.SetItemText(at, 1, line);
  }
}

void CActionList::FillCombo(IActionCombo& combo, const std::string& firstEntry) {
  combo.AddString(firstEntry);
  // Slots behind the last entry of this fill would otherwise still name actions of an earlier,
  // longer fill, and EntryOfId would point at entries this combo box does not have.
  comboMap_.fill(0);
  if (!loaded_) return;
  size_t k = 0;
  for (const ActionRecord& r : records_) {
    if (r.inUse == 0) continue;
    if (k >= comboMap_.size()) break;
    comboMap_[k++] = r.id;
    int entry = combo.AddString(fixedtext::Get(r.description));
    if (entry >= 0) combo.SetItemData(entry, r.id);
  }
}

int CActionList::IdOfEntry(int entry) const {
  if (entry < 1 || entry > kMaxRecords) return 0;
  return comboMap_[static_cast<size_t>(entry - 1)];
}

int CActionList::EntryOfId(int id) const {
  if (id < 1) return 0;
  for (size_t k = 0; k < comboMap_.size(); ++k) {
    if (comboMap_[k] == id) return static_cast<int>(k + 1);
  }
  return 0;
}

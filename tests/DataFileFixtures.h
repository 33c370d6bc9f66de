// Test helpers for the data files: records written byte by byte at the offsets of the file
// layouts (independent of our structs, so a wrong offset in a struct shows), temporary folders,
// and whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace testdata {

// One 640-byte record image.
class RecordBytes {
 public:
  static constexpr size_t kSize = 640;
  RecordBytes() : bytes_(kSize, '\0') {}
  RecordBytes& Le32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  // Writes the text's bytes only; the field's other bytes keep what they hold.
  RecordBytes& Text(size_t offset, std::string_view s) {
    bytes_.replace(offset, s.size(), s);
    return *this;
  }
  RecordBytes& Fill(size_t offset, size_t n, char c) {
    bytes_.replace(offset, n, n, c);
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbelin-test.XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace testdata

// Reads the PE image as the format lays it out: the DOS header points to the PE header, whose
// optional header's data directory 2 is the resource tree (type, name, language), whose
// RT_VERSION leaf holds VS_VERSIONINFO: nested blocks of length, value length, type, UTF-16 key,
// 32-bit aligned value and children.
#include "pe_version.h"

#include <cstdint>
#include <vector>

#include "file_text.h"

namespace tj::test {
namespace {

constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kVersionType = 16;  // RT_VERSION
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  bool has(size_t at, size_t count) const {
    return at <= data_.size() && count <= data_.size() - at;
  }
  uint32_t u16(size_t at) const { return has(at, 2) ? uint8(at) | uint8(at + 1) << 8 : 0; }
  uint32_t u32(size_t at) const { return has(at, 4) ? u16(at) | u16(at + 2) << 16 : 0; }
  size_t size() const { return data_.size(); }

 private:
  uint32_t uint8(size_t at) const { return static_cast<unsigned char>(data_[at]); }
  std::string data_;
};

struct Section {
  uint32_t address, size, offset;
};

// UTF-16LE code units from `at` up to a NUL (or `end`) as UTF-8; `at` is left past the NUL.
std::string utf16(const Bytes& bytes, size_t& at, size_t end) {
  std::string text;
  while (at + 2 <= end) {
    uint32_t unit = bytes.u16(at);
    at += 2;
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xDC00 && at + 2 <= end) {
      uint32_t low = bytes.u16(at);
      at += 2;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text += static_cast<char>(0xC0 | unit >> 6);
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      text += static_cast<char>(0xE0 | unit >> 12);
      text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | unit >> 18);
      text += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return text;
}

size_t aligned(size_t at, size_t base) {
  return base + ((at - base + 3) & ~size_t{3});
}

// One block of VS_VERSIONINFO at `at`, its children read into `version`. `base` is where the
// resource starts: the alignment counts from there.
void readBlock(const Bytes& bytes, size_t at, size_t base, const std::string& parent,
               PeVersion& version) {
  size_t length = bytes.u16(at);
  size_t end = at + length;
  if (length < 6 || !bytes.has(at, length)) return;
  size_t valueLength = bytes.u16(at + 2);
  bool isText = bytes.u16(at + 4) == 1;
  size_t cursor = at + 6;
  std::string key = utf16(bytes, cursor, end);
  cursor = aligned(cursor, base);
  size_t valueBytes = isText ? valueLength * 2 : valueLength;
  if (key == "VS_VERSION_INFO" && valueBytes >= 52 &&
      bytes.u32(cursor) == kFixedFileInfoSignature) {
    auto split = [&](size_t high) {
      return std::array<unsigned, 4>{bytes.u32(high) >> 16, bytes.u32(high) & 0xFFFF,
                                     bytes.u32(high + 4) >> 16, bytes.u32(high + 4) & 0xFFFF};
    };
    version.fileVersion = split(cursor + 8);
    version.productVersion = split(cursor + 16);
  }
  if (parent == "StringTable" && isText) {
    size_t valueAt = cursor;
    version.strings[key] = utf16(bytes, valueAt, std::min(end, cursor + valueBytes));
  }
  cursor = aligned(cursor + valueBytes, base);
  // The level below StringFileInfo is a string table (named by its language and code page).
  std::string childParent = parent == "StringFileInfo" ? "StringTable" : key;
  while (cursor + 6 <= end) {
    size_t childLength = bytes.u16(cursor);
    if (childLength == 0) break;
    readBlock(bytes, cursor, base, childParent, version);
    cursor = aligned(cursor + childLength, base);
  }
}

}  // namespace

std::optional<PeVersion> readPeVersion(const std::filesystem::path& exe, std::string& why) {
  Bytes bytes(fileText(exe));
  if (bytes.size() < 64 || bytes.u16(0) != 0x5A4D) {
    why = exe.string() + " is not a Windows executable (no MZ header)";
    return std::nullopt;
  }
  size_t pe = bytes.u32(0x3C);
  if (bytes.u32(pe) != 0x00004550) {
    why = "no PE signature";
    return std::nullopt;
  }
  size_t sectionCount = bytes.u16(pe + 6);
  size_t optionalSize = bytes.u16(pe + 20);
  size_t optional = pe + 24;
  uint32_t magic = bytes.u16(optional);
  size_t directories = magic == 0x20B ? optional + 112 : optional + 96;
  size_t directoryCount = bytes.u32(directories - 4);
  if (directoryCount <= kResourceDirectory) {
    why = "no resource directory";
    return std::nullopt;
  }
  uint32_t resourceAddress = bytes.u32(directories + 8 * kResourceDirectory);

  std::vector<Section> sections;
  for (size_t i = 0; i < sectionCount; ++i) {
    size_t header = optional + optionalSize + 40 * i;
    uint32_t virtualSize = bytes.u32(header + 8), rawSize = bytes.u32(header + 16);
    sections.push_back(
        {bytes.u32(header + 12), std::max(virtualSize, rawSize), bytes.u32(header + 20)});
  }
  auto offsetOf = [&](uint32_t address) -> std::optional<size_t> {
    for (const Section& s : sections) {
      if (address >= s.address && address - s.address < s.size) {
        return s.offset + (address - s.address);
      }
    }
    return std::nullopt;
  };
  std::optional<size_t> root = offsetOf(resourceAddress);
  if (resourceAddress == 0 || !root) {
    why = "no resources";
    return std::nullopt;
  }

  // Type, name, language: the first entry with the wanted id on the first level, the first
  // entry on the others.
  size_t directory = *root;
  for (int level = 0; level < 3; ++level) {
    size_t entries = bytes.u16(directory + 12) + bytes.u16(directory + 14);
    std::optional<size_t> chosen;
    for (size_t i = 0; i < entries && !chosen; ++i) {
      size_t entry = directory + 16 + 8 * i;
      if (level == 0 && bytes.u32(entry) != kVersionType) continue;
      chosen = entry;
    }
    if (!chosen) {
      why = level == 0 ? "no version resource (RT_VERSION)" : "an empty version resource";
      return std::nullopt;
    }
    uint32_t target = bytes.u32(*chosen + 4);
    directory = *root + (target & 0x7FFFFFFF);
    if (level < 2 && !(target & 0x80000000)) {
      why = "a malformed resource tree";
      return std::nullopt;
    }
  }
  std::optional<size_t> data = offsetOf(bytes.u32(directory));
  if (!data) {
    why = "the version resource lies outside every section";
    return std::nullopt;
  }
  PeVersion version;
  readBlock(bytes, *data, *data, "", version);
  return version;
}

}  // namespace tj::test

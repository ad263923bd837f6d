/*
 * Wraps a raw volume as a disk image: the volume's bytes, then an XML property list, then a
 * trailer. blockTable describes the volume as runs of raw sectors, resourceXml embeds that table
 * in the property list, and trailer records where both parts lie. The volume starts at offset 0,
 * so sector n is at byte n * 512 of the file as well. Sector counts come from integer division,
 * which is why the volume must be whole sectors.
 */
#include "RawUdif.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "QXPlist.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kChunkSectors = 2048;  // the most sectors one chunk holds
constexpr uint32_t kRawChunk = 0x00000001;
constexpr uint32_t kLastChunk = 0xffffffff;
constexpr size_t kChecksumBytes = 128;
constexpr const char* kPartitionName = "disk image (Apple_HFS : 0)";

// Big-endian fields, as UDIF stores every number.
class Fields {
 public:
  Fields& u32(uint32_t value) { return bytes(value, 4); }
  Fields& u64(uint64_t value) { return bytes(value, 8); }
  Fields& text(const std::string& value) {
    out_ += value;
    return *this;
  }
  Fields& zeros(size_t count) {
    out_.append(count, '\0');
    return *this;
  }
  // Type 0 and size 0 mean no checksum, but the space for one stays: 136 bytes in all.
  Fields& checksum() { return u32(0).u32(0).zeros(kChecksumBytes); }
  const std::string& data() const { return out_; }

 private:
  Fields& bytes(uint64_t value, int count) {
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
      out_ += static_cast<char>((value >> shift) & 0xff);
    return *this;
  }
  std::string out_;
};

// The block table ("mish") that maps the partition's sectors to the data fork.
std::string blockTable(uint64_t sectors) {
  Fields chunks;
  uint64_t count = 0;
  for (uint64_t first = 0; first < sectors; first += kChunkSectors, ++count) {
    // The last chunk takes what is left: 5000 sectors give chunks of 2048, 2048 and 904.
    const uint64_t length = std::min(kChunkSectors, sectors - first);
    // An entry is 40 bytes: the kind, a zero word, the first sector and sector count, then the
    // offset and length in bytes.
    chunks.u32(kRawChunk).u32(0).u64(first).u64(length).u64(first * kSector).u64(length * kSector);
  }
  // The closing entry starts where the data ends and covers no sectors.
  chunks.u32(kLastChunk).u32(0).u64(sectors).u64(0).u64(sectors * kSector).u64(0);
  Fields table;
  table.text("mish").u32(1).u64(0).u64(sectors).u64(0).u32(0).u32(0).zeros(24).checksum();
  // The loop did not count the closing entry, so it is added here. The count must directly precede
  // the entries.
  return table.u32(static_cast<uint32_t>(count + 1)).text(chunks.data()).data();
}

std::string resourceXml(const std::string& table) {
  plist_t partition = plist_new_dict();
  plist_dict_set_item(partition, "Attributes", plist_new_string("0x0050"));
  plist_dict_set_item(partition, "CFName", plist_new_string(kPartitionName));
  plist_dict_set_item(partition, "Data", plist_new_data(table.data(), table.size()));
  plist_dict_set_item(partition, "ID", plist_new_string("0"));
  plist_dict_set_item(partition, "Name", plist_new_string(kPartitionName));
  plist_t blocks = plist_new_array();
  // A node belongs to its parent once it is appended or set, so in the end root alone holds the
  // whole tree.
  plist_array_append_item(blocks, partition);
  plist_t fork = plist_new_dict();
  plist_dict_set_item(fork, "blkx", blocks);
  const qxplist::Plist root(plist_new_dict());
  plist_dict_set_item(root.get(), "resource-fork", fork);
  return qxplist::xmlOf(root.get());
}

// The 512-byte trailer ("koly") that ends every UDIF image.
std::string trailer(uint64_t dataLength, uint64_t xmlLength) {
  Fields koly;
  // The three rows of fields come to 56, 296 and 160 bytes, 512 together; a changed field needs
  // its padding adjusted. dataLength appears both as the length of the data and as the offset of
  // the XML, which follows it directly.
  koly.text("koly").u32(4).u32(512).u32(1).u64(0).u64(0).u64(dataLength).u64(0).u64(0);
  koly.u32(1).u32(1).zeros(16).checksum().u64(dataLength).u64(xmlLength).zeros(120);
  koly.checksum().u32(1).u64(dataLength / kSector).zeros(12);
  return koly.data();
}

}  // namespace

bool writeRawUdif(const std::string& volume, const std::string& path) {
  const std::string xml = resourceXml(blockTable(volume.size() / kSector));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << volume << xml << trailer(volume.size(), xml.size());
  return static_cast<bool>(out);
}

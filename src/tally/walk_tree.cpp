#include "tally/walk_tree.h"

namespace tj::tally {

size_t Folder::listingBytes() const {
  if (!listing) return 0;
  size_t bytes =
      listing->entries.capacity() * sizeof(webdav::DavEntry) + slots.capacity() * sizeof(Slot);
  // A name too long for the string itself lives on the heap.
  const size_t inPlace = std::string().capacity();
  for (const webdav::DavEntry& entry : listing->entries) {
    if (entry.name.capacity() > inPlace) bytes += entry.name.capacity() + 1;
  }
  return bytes;
}

}  // namespace tj::tally

/*
 * Builds the property list for an attached image: attachPlist picks the hints for its format,
 * makes one dictionary for the whole disk and one for its first slice, and prints the tree as XML.
 */
#include "AttachPlist.h"

#include <plist/plist.h>

#include "QXPlist.h"

namespace {

struct Hints {
  const char* scheme;  // what the whole disk holds
  const char* volume;  // what the mounted partition holds
  const char* kind;    // the file system
};

Hints hintsFor(ImageFormat format) {
  // Any format other than Udif is described as a CD.
  if (format == ImageFormat::Udif) return {"Apple_partition_scheme", "Apple_HFS", "hfs"};
  return {"CD_partition_scheme", "CD_ROM_Mode_1", "cd9660"};
}

plist_t entity(const char* hint, const std::string& device, bool mountable) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "content-hint", plist_new_string(hint));
  plist_dict_set_item(dict, "dev-entry", plist_new_string(device.c_str()));
  plist_dict_set_item(dict, "potentially-mountable", plist_new_bool(mountable));
  plist_dict_set_item(dict, "unmapped-content-hint", plist_new_string(hint));
  return dict;
}

}  // namespace

std::string attachPlist(ImageFormat format, const std::string& mountPoint, unsigned long device) {
  const Hints hints = hintsFor(format);
  const std::string disk = "/dev/disk" + std::to_string(device);
  // Device 3 gives "/dev/disk3" for the whole disk and "/dev/disk3s1" for the volume.
  plist_t volume = entity(hints.volume, disk + "s1", true);
  plist_dict_set_item(volume, "mount-point", plist_new_string(mountPoint.c_str()));
  plist_dict_set_item(volume, "volume-kind", plist_new_string(hints.kind));
  plist_t entities = plist_new_array();
  plist_array_append_item(entities, entity(hints.scheme, disk, false));
  plist_array_append_item(entities, volume);
  const qxplist::Plist root(plist_new_dict());
  // libplist's containers take over the nodes put into them, so root frees the whole tree and
  // nothing else here may be freed by hand.
  plist_dict_set_item(root.get(), "system-entities", entities);
  return qxplist::xmlOf(root.get());
}

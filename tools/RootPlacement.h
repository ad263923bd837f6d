// The steps of a placement as root, each a mode of the copy tool that the
// root script runs in turn. Where they act, another user may be able to
// write (the destination's folder, the old copy), so nothing is done there
// by path alone: every step opens the folders it works in once, without
// following a link at the names it acts on, and acts relative to them.
//
// The staging copy TMP (beside dest) is a box only root can enter, made in
// one step with mode 0700; the new copy is built inside it under a fixed
// name, where no one else can reach it, and taken out by one rename into
// dest. A box swapped for anything else (a link, another's folder) is
// refused by every later step.
//
//   ditto --clear TMP               removes a staging copy left over
//   ditto --stage SRC TMP           makes the box and copies SRC into it
//   ditto --keep DEST K TMP         carries K over from the old copy at DEST
//   ditto --own OWNER TMP           gives the new copy to OWNER ("user:group")
//   ditto --retire DEST OLD         moves the old copy into a new private
//                                   folder named after OLD's folder
//   ditto --settle TMP DEST         renames the new copy into place
#pragma once

#include <string>
#include <vector>

// Whether arguments (after the program's name) ask for a placement step.
bool isPlacementStep(const std::vector<std::string>& arguments);

// Runs the step; answers its failures ("PATH: REASON" or a sentence), none
// on success.
std::vector<std::string> runPlacementStep(const std::vector<std::string>& arguments);

// The fixed texts run by the root shell. Every path, name and owner reaches
// them as a positional parameter; the stand-in tools' paths and the Mac root
// arrive as the root shell's environment values (host/Tools.h). They differ
// from the Mac's texts only there, in chown's place on this host, and in the
// steps of SWAP_SCRIPT. No wrapper prints markers around them: a script's
// status is the root shell's wait status (host/RootShell.h).
#pragma once

#include <string_view>

namespace host {

// Replaces or creates dest with a copy of src, carrying the keep items over
// from the old copy. Arguments: src, dest, staging copy, per-run path for the
// old copy, owner, then each keep item. The Mac's text runs rm, ditto, mkdir,
// chown and mv on these paths; here each of those lines is a step of the
// copy tool that works relative to opened folders and never follows a link
// (tools/RootPlacement.h), since dest's folder may be another user's. The
// old copy goes into a new folder only root can enter, named after the
// per-run path's folder with a random ending.
inline constexpr std::string_view SWAP_SCRIPT =
    "set -e\n"
    "src=$1; dest=$2; tmp=$3; old=$4; owner=$5; shift 5\n"
    "\"$NORVANE_DITTO\" --clear \"$tmp\"\n"
    "\"$NORVANE_DITTO\" --stage \"$src\" \"$tmp\"\n"
    "for k in \"$@\"; do\n"
    "  \"$NORVANE_DITTO\" --keep \"$dest\" \"$k\" \"$tmp\"\n"
    "done\n"
    "\"$NORVANE_DITTO\" --own \"$owner\" \"$tmp\"\n"
    "\"$NORVANE_DITTO\" --retire \"$dest\" \"$old\"\n"
    "\"$NORVANE_DITTO\" --settle \"$tmp\" \"$dest\"\n";

// Runs the Installer package $1 onto the startup volume: the Mac's "/",
// which is the Mac root here.
inline constexpr std::string_view PKG_SCRIPT =
    "\"$NORVANE_INSTALLER\" -pkg \"$1\" -target \"$NORVANE_ROOT\"\n";

// Whether script is one of the texts above, the only ones the root helper
// runs.
[[nodiscard]] bool isRootScript(std::string_view script);

}  // namespace host

// The fixed texts run by the root shell. Every path, name and owner reaches
// them as a positional parameter; the stand-in tools' paths and the Mac root
// arrive as the root shell's environment values (host/Tools.h). They differ
// from the Mac's texts only there, and in chown's place on this host. No
// wrapper prints markers around them: a script's status is the root shell's
// wait status (host/RootShell.h).
#pragma once

#include <string_view>

namespace host {

// Replaces or creates dest with a copy of src, carrying the keep items over
// from the old copy. Arguments: src, dest, staging copy, per-run path for the
// old copy, owner, then each keep item.
inline constexpr std::string_view SWAP_SCRIPT =
    "set -e\n"
    "src=$1; dest=$2; tmp=$3; old=$4; owner=$5; shift 5\n"
    "/bin/rm -rf \"$tmp\"\n"
    "\"$NORVANE_DITTO\" \"$src\" \"$tmp\"\n"
    "for k in \"$@\"; do\n"
    "  if [ -e \"$dest/$k\" ]; then\n"
    "    /bin/mkdir -p \"$(/usr/bin/dirname \"$tmp/$k\")\"; \"$NORVANE_DITTO\" \"$dest/$k\" "
    "\"$tmp/$k\"\n"
    "  fi\n"
    "done\n"
    "/bin/chown -R \"$owner\" \"$tmp\"\n"
    "if [ -e \"$dest\" ]; then /bin/mkdir -p \"$(/usr/bin/dirname \"$old\")\"; /bin/mv \"$dest\" "
    "\"$old\"; fi\n"
    "/bin/mv \"$tmp\" \"$dest\"\n";

// Runs the Installer package $1 onto the startup volume: the Mac's "/",
// which is the Mac root here.
inline constexpr std::string_view PKG_SCRIPT =
    "\"$NORVANE_INSTALLER\" -pkg \"$1\" -target \"$NORVANE_ROOT\"\n";

// Whether script is one of the texts above, the only ones the root helper
// runs.
[[nodiscard]] bool isRootScript(std::string_view script);

}  // namespace host

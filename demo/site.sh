# The demo's content: disk images, the package index and a Mac with installed
# copies, made afresh in temporary folders. Source it after lib.sh.
#
# The dozen packages show every state (absent, current, older, newer,
# unknown), both reasons a Mac cannot run a package, requirements,
# per-architecture downloads and the three kinds of package.

# Makes a hybrid ISO 9660/HFS disk image $1 with volume name $2 holding the
# contents of the folder $3.
make_image() {
  genisoimage -quiet -hfs -r -J -V "$2" -o "$1" "$3"
}

# Makes the bundle-style Installer package $1 (receipt identifier $2, version
# $3) whose payload, installed onto /, is the folder $4.
make_installer_package() {
  write_plist "$1/Contents/Info.plist" CFBundleIdentifier "$2" CFBundleShortVersionString "$3"
  printf 'pmkrpkg1' >"$1/Contents/PkgInfo"
  bsdtar -C "$4" --format=odc -czf "$1/Contents/Archive.pax.gz" .
}

# Makes a program $1 that prints the line $2 when asked for --version.
make_program() {
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\necho "%s"\n' "$2" >"$1"
  chmod 755 "$1"
}

# Makes one image per download of the index in $1/images.
make_demo_images() {
  local images=$1/images work=$1/work
  mkdir -p "$images"
  app_image() {  # file, volume, app name, bundle id, version
    rm -rf "$work" && mkdir -p "$work"
    make_app "$work/$3" "$4" "$5"
    make_image "$images/$1" "$2" "$work"
  }
  app_image Writer-2.1.dmg Writer Writer.app org.example.writer 2.1
  app_image Painter-3.0-i386.dmg Painter Painter.app org.example.painter 3.0
  app_image Painter-3.0-ppc.dmg Painter Painter.app org.example.painter 3.0
  app_image Sketch-1.2.dmg Sketch Sketch.app org.example.sketch 1.2
  app_image Viewer-1.0.dmg Viewer Viewer.app org.example.viewer 1.0
  app_image Clipper-0.9.dmg Clipper Clipper.app org.example.clipper 0.9
  app_image Timeline-1.0.dmg Timeline Timeline.app org.example.timeline 1.0
  app_image Tuner-1.0.dmg Tuner Tuner.app org.example.tuner 1.0

  folder_image() {  # file, volume, folder name, file inside
    rm -rf "$work" && mkdir -p "$work/$3"
    echo "$3" >"$work/$3/$4"
    make_image "$images/$1" "$2" "$work"
  }
  folder_image Fonts-1.1.dmg Fonts "Demo Fonts" "Demo Sans.ttf"
  folder_image Samples-2.0.dmg Samples Samples "Read Me.txt"

  pkg_image() {  # file, volume, package name, receipt id, version, program, its --version line
    rm -rf "$work" && mkdir -p "$work/image" "$work/payload"
    make_program "$work/payload/usr/local/bin/$6" "$7"
    make_installer_package "$work/image/$3" "$4" "$5" "$work/payload"
    make_image "$images/$1" "$2" "$work/image"
  }
  pkg_image Toolkit-1.0.dmg Toolkit Toolkit.pkg org.example.toolkit 1.0 toolkit-info "toolkit 1.0"
  pkg_image DemoCLI-1.0.dmg DemoCLI DemoCLI.pkg org.example.democli 1.0 demo-cli "demo-cli version 1.0"
  rm -rf "$work"
}

# Draws an icon for each package of the demo's index into $1/icons: the
# kit's toolbar pictures, which ossik-gallery renders to files.
make_demo_icons() {
  local icons=$1/icons id picture
  mkdir -p "$icons"
  while read -r id picture; do
    QT_QPA_PLATFORM=offscreen build/ossik-gallery --toolbar "$picture" "$icons/$id.png" \
      2>/dev/null || { echo "demo: could not draw the icon of $id" >&2; return 1; }
  done <<PICTURES
writer compose
painter star
sketch bookmark
viewer bell
clipper trash
fonts compose
samples bookmark
toolkit reload
cli reload
timeline bell
tuner star
handbook bookmark
retired trash
PICTURES
}

# The download object of the image $2 in the folder $1/images, served under $3.
download_json() {
  local file=$1/images/$2 size sha
  size=$(stat -c %s "$file")
  sha=$(sha256sum "$file" | cut -d' ' -f1)
  printf '{"url": "%s/images/%s", "name": "%s", "size": %s, "sha256": "%s"}' "$3" "$2" "$2" "$size" "$sha"
}

# Writes $1/packages.json for the site served at the base URL $2.
write_demo_index() {
  local site=$1 base=$2
  dl() { download_json "$site" "$1" "$base"; }
  cat >"$site/packages.json" <<JSON
{
  "site": "Norvane demo",
  "packages": [
    {"id": "writer", "icon": "$base/icons/writer.png", "name": "Writer", "version": "2.1", "summary": "A word processor",
     "install": {"kind": "app", "app": "Writer.app", "bundle": "org.example.writer"},
     "download": $(dl Writer-2.1.dmg)},
    {"id": "painter", "icon": "$base/icons/painter.png", "name": "Painter", "version": "3.0", "summary": "Paints pictures",
     "install": {"kind": "app", "app": "Painter.app", "bundle": "org.example.painter"},
     "download": $(dl Painter-3.0-ppc.dmg),
     "downloads": {"i386": $(dl Painter-3.0-i386.dmg), "ppc": $(dl Painter-3.0-ppc.dmg)}},
    {"id": "sketch", "icon": "$base/icons/sketch.png", "name": "Sketch", "version": "1.2", "summary": "Quick drawings",
     "install": {"kind": "app", "app": "Sketch.app", "bundle": "org.example.sketch"},
     "download": $(dl Sketch-1.2.dmg)},
    {"id": "viewer", "icon": "$base/icons/viewer.png", "name": "Viewer", "version": "1.0", "summary": "Shows pictures",
     "install": {"kind": "app", "app": "Viewer.app", "bundle": "org.example.viewer"},
     "download": $(dl Viewer-1.0.dmg)},
    {"id": "clipper", "icon": "$base/icons/clipper.png", "name": "Clipper", "version": "0.9", "summary": "Cuts clips",
     "requires": ["fonts"],
     "install": {"kind": "app", "app": "Clipper.app", "bundle": "org.example.clipper"},
     "download": $(dl Clipper-0.9.dmg)},
    {"id": "fonts", "icon": "$base/icons/fonts.png", "name": "Demo Fonts", "version": "1.1", "summary": "Fonts for the other packages",
     "install": {"kind": "folder", "folder": "Demo Fonts", "keep": ["Custom"]},
     "download": $(dl Fonts-1.1.dmg)},
    {"id": "samples", "icon": "$base/icons/samples.png", "name": "Samples", "version": "2.0", "summary": "Example documents",
     "install": {"kind": "folder", "folder": "Samples"},
     "download": $(dl Samples-2.0.dmg)},
    {"id": "toolkit", "icon": "$base/icons/toolkit.png", "name": "Toolkit", "version": "1.0", "summary": "Shared programs",
     "install": {"kind": "pkg", "receipt": "org.example.toolkit",
                 "binaries": ["/usr/local/bin/toolkit-info"]},
     "download": $(dl Toolkit-1.0.dmg)},
    {"id": "cli", "icon": "$base/icons/cli.png", "name": "Demo CLI", "version": "1.0", "summary": "A command-line program",
     "requires": ["toolkit"],
     "install": {"kind": "pkg", "receipt": "org.example.democli",
                 "binaries": ["/usr/local/bin/demo-cli"]},
     "download": $(dl DemoCLI-1.0.dmg)},
    {"id": "timeline", "icon": "$base/icons/timeline.png", "name": "Timeline", "version": "1.0", "summary": "Needs a newer system",
     "requires": ["writer"],
     "install": {"kind": "app", "app": "Timeline.app", "bundle": "org.example.timeline"},
     "needs": {"min": "10.5", "system": "Mac OS X 10.5 or later"},
     "download": $(dl Timeline-1.0.dmg)},
    {"id": "tuner", "icon": "$base/icons/tuner.png", "name": "Tuner", "version": "1.0", "summary": "Runs on PowerPC Macs only",
     "install": {"kind": "app", "app": "Tuner.app", "bundle": "org.example.tuner"},
     "needs": {"archs": ["ppc"], "mac": "A PowerPC Mac"},
     "download": $(dl Tuner-1.0.dmg)},
    {"id": "handbook", "icon": "$base/icons/handbook.png", "name": "Handbook", "version": "1.0", "summary": "Not published yet",
     "install": {"kind": "folder", "folder": "Handbook"},
     "download": {"url": "$base/images/Handbook-1.0.dmg"}},
    "an entry that is not an object is skipped",
    {"id": "retired", "icon": "$base/icons/retired.png", "name": "Retired", "version": "0.1", "summary": "No download: skipped"}
  ]
}
JSON
}

# Makes the demo Mac: the Mac root $1 (system version, applications,
# receipts, programs) and the home folder $2 (applications, install records),
# which lies inside the root as a Mac's /Users folder does: copies under the
# host's /tmp would count as temporary and be passed over.
make_demo_mac() {
  local root=$1 home=$2
  write_plist "$root/System/Library/CoreServices/SystemVersion.plist" \
    ProductName "Mac OS X" ProductVersion 10.4.11
  make_app "$root/Applications/Writer.app" org.example.writer 2.1
  make_app "$home/Applications/Painter.app" org.example.painter 2.5
  make_app "$root/Applications/Sketch.app" org.example.sketch 1.4
  make_app "$root/Applications/Viewer.app" org.example.viewer ""
  mkdir -p "$root/Applications/Demo Fonts/Custom" "$root/Applications/Samples"
  write_plist "$root/Library/Receipts/Toolkit.pkg/Contents/Info.plist" \
    CFBundleIdentifier org.example.toolkit CFBundleShortVersionString 1.0
  make_program "$root/usr/local/bin/toolkit-info" "toolkit 1.0"
  make_program "$root/usr/local/bin/demo-cli" "demo-cli version 0.9.2"
  mkdir -p "$home/Library/Application Support/Norvane"
  cat >"$home/Library/Application Support/Norvane/Installed.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>fonts</key>
	<dict>
		<key>date</key>
		<date>2026-01-05T10:00:00Z</date>
		<key>path</key>
		<string>$root/Applications/Demo Fonts</string>
		<key>version</key>
		<string>1.0</string>
	</dict>
</dict>
</plist>
PLIST
}

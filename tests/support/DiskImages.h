// Disk images for installing: hybrid ISO 9660/HFS images made with
// genisoimage, Installer packages to put on them, and package records whose
// download is such an image.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NVPackage.h"
#include "TempDir.h"
#include "TestData.h"

// Makes the image at image holding the contents of folder.
void makeDiskImage(const std::string& folder, const std::string& image);

// An image at work/file made of the tree that fill builds in a fresh folder
// work/trees/file; answers the image's path.
std::string makeDiskImageOf(const TempDir& work, const std::string& file,
                            const std::function<void(const std::string&)>& fill);

// A bundle Installer package at path whose payload, installed onto the Mac
// root, is the folder payload; its receipt names identifier at version.
void makeInstallerPackage(const std::string& path, const std::string& identifier,
                          const std::string& version, const std::string& payload);

// The SHA-256 of the file at path as 64 lower-case hexadecimal digits.
std::string sha256Of(const std::string& path);

// A record for package id named name at version 1.0, with install as its
// "install" object, whose download is the image file (its name, size and
// digest) at url; needs lists the identifiers it requires.
NVPackageRef imagePackage(const std::string& id, const std::string& name, QXDict install,
                          const std::string& image, const std::string& url,
                          const std::vector<std::string>& needs = {});

// The same record with another digest.
NVPackageRef withDigest(const NVPackageRef& package, const std::string& sha256);

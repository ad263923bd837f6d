// A cheap scan of property-list bytes before the parser sees them.
//
// The parser and its tree walks recurse once per level of nesting, and a
// binary list may name one object from many places, which the parser copies
// out into a tree: a few megabytes of nested arrays overflow the stack, and a
// few hundred bytes of shared references expand to billions of nodes. The
// scan reads the same structure without recursing and vouches for a list
// only when it is within both bounds.
//
// XML is scanned as a well-formed subset: element tags with names that
// close in order, comments, processing instructions, CDATA sections and a
// document type declaration. Where the end of a construct could be read in
// two ways (a ">" inside quotes, "--" inside a comment) the scan refuses
// instead of guessing how the parser reads it. Binary lists ("bplist00")
// are walked through their offset table; a reference loop is refused, and
// so is a dictionary key that is not a string or holds a zero character,
// which the parser takes but its dictionary walk stops the program on.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qxplist {

// The deepest nesting vouched for: elements in XML (the plist element and a
// leaf value count as levels), objects on one path from the top in binary.
constexpr size_t kDeepestNesting = 256;
// The most nodes a binary list may expand to when its references are copied
// out; an XML list holds no more nodes than its bytes allow anyway.
constexpr size_t kMostNodes = size_t{1} << 20;

// The nesting depth of the property list in bytes when it is within the
// bounds above. None when it is deeper, expands further, loops, holds such
// a key, or is laid out in a way the scan cannot vouch for; such bytes are
// not to be parsed.
// Bytes that are not a property list at all may still get a depth: the scan
// bounds the parser, it does not replace it.
std::optional<size_t> boundedDepth(std::string_view bytes);

}  // namespace qxplist

// Web addresses of the forms "scheme://[userinfo@]host[:port]/path?query#fragment",
// parsed and resolved as the common web standards do for http and https:
// scheme and host in lower case, the scheme's default port dropped, "." and
// ".." path segments removed, percent escapes kept as written, spaces and
// other bytes that may not stand in a path or query percent-escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes that may not stand as they are in an HTTP request's head: the
// controls, the space and DEL (0x00 to 0x20, 0x7F). Both HTTP clients follow
// one rule for them: percent-escaped in a path or query, refused in a host.
bool qx_is_unsafe_in_request(unsigned char byte);

// text with every such byte percent-escaped ("%0D"); escapes already
// written stay as they are.
std::string qx_escape_unsafe_in_request(std::string_view text);

struct QXURL {
  std::string scheme;                   // lower case, without ":"
  std::string userinfo;                 // before the "@" of the authority; empty when absent
  std::string host;                     // lower case; IPv6 literals keep their brackets
  int port = -1;                        // -1 when absent or the scheme's default
  std::string path;                     // begins with "/" for http and https
  std::optional<std::string> query;     // after "?", without it
  std::optional<std::string> fragment;  // after "#", without it

  // The absolute address in text, or none when it is not one: no
  // "scheme://" form, a bad host or a bad port.
  static std::optional<QXURL> parse(std::string_view text);

  // The reference (absolute, scheme-relative, path-absolute, relative, a
  // query or a fragment alone) resolved against this address; none when the
  // result is not an address parse accepts.
  std::optional<QXURL> resolve(std::string_view reference) const;

  // The address as text.
  std::string text() const;
  // The port to connect to: port, else 443 for https, 80 for http, else -1.
  int effectivePort() const;
  // host without the brackets of an IPv6 literal: the name to connect to.
  std::string connectHost() const;
  // path and, when there is a query, "?" and the query: what an HTTP request names.
  std::string requestTarget() const;
  // The last non-empty segment of path with its escapes decoded ("/" for a
  // path of slashes alone).
  std::string lastPathComponent() const;
};

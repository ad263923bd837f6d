/*
 * Parses, resolves and writes URLs in one normal form. parse and resolve both clean the input and
 * look for a scheme; parse then splits off the authority and leaves the rest to setTail, while
 * resolve copies the base and replaces only the parts the reference gives, or hands a reference
 * with its own authority to parse. Stored parts are already escaped and the host is in lower case,
 * so text and requestTarget merely join them. A port of -1 means the scheme's default.
 */
#include "QXURL.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "QXText.h"

namespace {

bool isSpecial(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

int defaultPort(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  // Equals no parsed port, so with other schemes a written port is kept.
  return -1;
}

// Leading and trailing controls and spaces go; tabs and line breaks inside too.
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  // Joins what a line break had split, before a scheme is looked for.
  std::string out;
  for (const char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// The scheme's length when text begins with "scheme:", else 0.
std::size_t schemeLength(std::string_view text) {
  // The cast matters: isalpha is undefined for negative values other than EOF.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The first colon decides, so "localhost:80" has the scheme "localhost", which parse then
    // refuses for want of "//". In "a/b:c" the slash comes first and there is no scheme.
    if (c == ':') return i;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// Backslashes before the query or fragment count as slashes in http and https.
std::string slashed(std::string_view text) {
  std::string out(text);
  // Past this point a backslash is data and stays: "\a?b\c" becomes "/a?b\c".
  const std::size_t end = std::min(out.find_first_of("?#"), out.size());
  std::replace(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
  return out;
}

// text with the bytes for which mustEscape answers true percent-escaped.
template <class Predicate>
std::string percentEscaped(std::string_view text, Predicate mustEscape) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (mustEscape(byte)) {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Percent-escapes the bytes that may not stand as they are; escapes stay.
std::string escaped(std::string_view text, std::string_view alsoEscaped) {
  // The percent sign is not in the list, so "%20" is not escaped twice and text that has been
  // through here once comes out unchanged the second time.
  return percentEscaped(text, [alsoEscaped](unsigned char byte) {
    return qx_is_unsafe_in_request(byte) || byte >= 0x80 || byte == '"' || byte == '<' ||
           byte == '>' || alsoEscaped.find(static_cast<char>(byte)) != std::string_view::npos;
  });
}

// Escaped dots count as dots, since escaped leaves "%2e" as it stands.
bool isDotSegment(std::string_view segment) { return segment == "." || qx_lower(segment) == "%2e"; }

bool isDoubleDotSegment(std::string_view segment) {
  const std::string s = qx_lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// path (beginning with "/") with its "." and ".." segments worked out.
std::string withoutDotSegments(std::string_view path) {
  // A stack of views into path, which must outlive them; they are copied only when out is built.
  // Empty segments are kept, so "/a//b" stays as it is.
  std::vector<std::string_view> segments;
  std::string_view rest = path.substr(1);
  for (bool last = false; !last;) {
    const std::size_t slash = rest.find('/');
    last = slash == std::string_view::npos;
    const std::string_view segment = rest.substr(0, slash);
    rest = last ? std::string_view() : rest.substr(slash + 1);
    if (isDoubleDotSegment(segment)) {
      // At the root there is nothing to take away: "/../x" gives "/x".
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end names a folder, and the empty segment keeps its closing slash:
      // "/a/b/.." gives "/a/", not "/a".
      if (last) segments.emplace_back();
    } else if (isDotSegment(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
  }
  std::string out;
  for (const auto segment : segments) (out += '/') += segment;
  return out.empty() ? "/" : out;
}

// Expects the host in lower case, as parseHostAndPort passes it: the bracketed form allows only
// the hex digits a to f in that case. With brackets the closing one must come last, so "[::1]x" is
// refused.
bool validHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[')
    return host.size() > 2 && host.back() == ']' &&
           host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdef:.") ==
               std::string_view::npos;
  for (const char c : host) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (qx_is_unsafe_in_request(byte) || byte >= 0x80 ||
        std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// Sets host and port from "host[:port]"; false when either is bad.
bool parseHostAndPort(std::string_view hostPort, QXURL& url) {
  // hostPort must not be empty. The search for the port's colon starts at the closing bracket,
  // because an IPv6 address has colons of its own: in "[::1]:8080" it finds the one at 5, not the
  // one at 1.
  const std::size_t bracket = hostPort.front() == '[' ? hostPort.find(']') : 0;
  const std::size_t colon = hostPort.find(':', bracket == std::string_view::npos ? 0 : bracket);
  url.host = qx_lower(hostPort.substr(0, colon));
  if (!validHost(url.host)) return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view digits = hostPort.substr(colon + 1);
  // Five digits at most keep stoi within range; 99999 gets through here and is refused below.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  // "host:" is accepted and means the same as no port.
  if (digits.empty()) return true;
  const int port = std::stoi(std::string(digits));
  if (port > 65535) return false;
  url.port = port == defaultPort(url.scheme) ? -1 : port;
  return true;
}

// Sets path, query and fragment from what follows the authority; a relative
// path is taken against the folder of base's path.
void setTail(std::string_view tail, QXURL& url, std::string_view basePath) {
  // The fragment is cut off first, since a question mark after the hash belongs to it: "a#b?c" has
  // no query.
  const std::size_t hash = tail.find('#');
  url.fragment.reset();
  if (hash != std::string_view::npos) url.fragment = escaped(tail.substr(hash + 1), "`");
  tail = tail.substr(0, hash);
  const std::size_t question = tail.find('?');
  // An absent query differs from an empty one: "a?" stores an empty query, and requestTarget then
  // still writes the question mark.
  url.query.reset();
  if (question != std::string_view::npos) url.query = escaped(tail.substr(question + 1), "'");
  std::string path(tail.substr(0, question));
  if (path.empty() || path.front() != '/')
    path = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + path;
  // Escaping comes before the dot segments are worked out. With the base path "/a/b", "../c d"
  // becomes "/a/../c%20d" and then "/c%20d".
  url.path = withoutDotSegments(escaped(path, "`{}"));
}

}  // namespace

bool qx_is_unsafe_in_request(unsigned char byte) { return byte <= ' ' || byte == 0x7f; }

// Escapes less than the URL parts get: bytes from 0x80 up and quotes stay. "a b" becomes "a%20b".
std::string qx_escape_unsafe_in_request(std::string_view text) {
  return percentEscaped(text, qx_is_unsafe_in_request);
}

std::optional<QXURL> QXURL::parse(std::string_view input) {
  const std::string text = cleaned(input);
  const std::size_t length = schemeLength(text);
  if (length == 0) return std::nullopt;
  QXURL url;
  url.scheme = qx_lower(std::string_view(text).substr(0, length));
  std::string rest = text.substr(length + 1);
  if (isSpecial(url.scheme)) {
    rest = slashed(rest);
    // Any number of slashes will do, even none: "http:a/b" has the host "a". With nothing but
    // slashes rest becomes empty, and the empty authority is refused below.
    rest.erase(0, rest.find_first_not_of('/'));
  } else if (rest.starts_with("//")) {
    rest.erase(0, 2);
  } else {
    return std::nullopt;
  }
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = std::string_view(rest).substr(0, authorityEnd);
  // The last "@" divides, so "a@b@host" has the userinfo "a@b" and the host "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.userinfo = escaped(authority.substr(0, at), "");
    authority.remove_prefix(at + 1);
  }
  if (authority.empty() || !parseHostAndPort(authority, url)) return std::nullopt;
  setTail(std::string_view(rest).substr(authorityEnd), url, "/");
  return url;
}

std::optional<QXURL> QXURL::resolve(std::string_view input) const {
  std::string reference = cleaned(input);
  const std::size_t length = schemeLength(reference);
  if (length > 0) {
    const bool sameSpecialScheme =
        isSpecial(scheme) && qx_lower(reference.substr(0, length)) == scheme;
    const char next = reference.size() > length + 1 ? reference[length + 1] : '\0';
    if (!sameSpecialScheme || next == '/' || next == '\\') return parse(reference);
    reference.erase(0, length + 1);
  }
  if (isSpecial(scheme)) reference = slashed(reference);
  // A reference that brings its own authority takes only the scheme from the base.
  if (reference.starts_with("//")) return parse(scheme + ":" + reference);
  QXURL url = *this;
  if (reference.empty()) {
    // An empty reference names the base itself, query included, without its fragment.
    url.fragment.reset();
  } else if (reference.front() == '#') {
    url.fragment = escaped(std::string_view(reference).substr(1), "`");
  } else if (reference.front() == '?') {
    // The base path goes in front because setTail would take an empty path as the base's folder:
    // from "/a/b", "?q" must give "/a/b?q", not "/a/?q".
    setTail(path + reference, url, path);
  } else {
    setTail(reference, url, path);
  }
  return url;
}

std::string QXURL::text() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  // Port 0 is written too; only negative values mean the default.
  if (port >= 0) out += ":" + std::to_string(port);
  out += requestTarget();
  if (fragment) out += "#" + *fragment;
  return out;
}

// Still -1 when a scheme other than http and https comes without a port.
int QXURL::effectivePort() const { return port >= 0 ? port : defaultPort(scheme); }

std::string QXURL::connectHost() const {
  // Takes the brackets off an IPv6 address, which belong to the URL's notation: "[::1]" gives
  // "::1".
  if (host.size() > 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

std::string QXURL::requestTarget() const { return query ? path + "?" + *query : path; }

std::string QXURL::lastPathComponent() const {
  std::string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  // The path had only slashes, so no name is left.
  if (trimmed.empty()) return "/";
  const std::string_view segment = trimmed.substr(trimmed.rfind('/') + 1);
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Both digits must lie inside the segment; a cut or malformed escape, as in "100%", is copied
    // as it stands.
    const int high = i + 2 < segment.size() ? qx_hex_digit(segment[i + 1]) : -1;
    const int low = i + 2 < segment.size() ? qx_hex_digit(segment[i + 2]) : -1;
    if (segment[i] == '%' && high >= 0 && low >= 0) {
      // Decoded after the split, so "%2F" becomes a slash within the name and does not divide it;
      // "/a/b%20c/" gives "b c".
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

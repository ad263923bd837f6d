// Parsing and resolving web addresses as browsers do for http and https.
#include <gtest/gtest.h>

#include "QXURL.h"

namespace {

// The base must parse, as its result is used without a check. A reference that cannot be resolved
// becomes "(none)", so that it can be compared like any other text.
std::string resolved(std::string_view base, std::string_view reference) {
  const auto url = QXURL::parse(base)->resolve(reference);
  return url ? url->text() : "(none)";
}

TEST(Url, ParsesTheParts) {
  // Scheme and host come back in lower case, while user info, path and query keep theirs. The
  // request target leaves out the fragment.
  const auto url = QXURL::parse("HTTPS://User:pw@Example.ORG:8443/a%20b/c.dmg?x=1&y#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->userinfo, "User:pw");
  EXPECT_EQ(url->host, "example.org");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->effectivePort(), 8443);
  EXPECT_EQ(url->requestTarget(), "/a%20b/c.dmg?x=1&y");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_EQ(url->lastPathComponent(), "c.dmg");
}

TEST(Url, NormalisesAsTheWebDoes) {
  // A port is dropped only when it is the scheme's own, so 80 goes from http but stays with https.
  // Backslashes become slashes up to the query and stay as they are within it. Tabs and line ends
  // vanish, so "p.json\r\nX-Injected: 1" remains one line, while other control characters are
  // percent-encoded. "%2e%2E" counts as "..".
  const struct {
    const char *in, *out;
  } cases[] = {
      {"http://h", "http://h/"},
      {"http://h:80/x", "http://h/x"},
      {"https://h:443/x", "https://h/x"},
      {"http://h:/x", "http://h/x"},
      {"https://h:80/x", "https://h:80/x"},
      {"  http://h/a b\t\n?q r  ", "http://h/a%20b?q%20r"},
      {"http:\\\\h\\a\\b?c\\d", "http://h/a/b?c\\d"},
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h?q", "http://h/?q"},
      {"http://h/caf\xc3\xa9", "http://h/caf%C3%A9"},
      {"http://h/a\001b\x7f?c\x1f d#\x02z", "http://h/a%01b%7F?c%1F%20d#%02z"},
      {"http://h/p.json\r\nX-Injected: 1", "http://h/p.jsonX-Injected:%201"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
  };
  for (const auto& c : cases) {
    const auto url = QXURL::parse(c.in);
    ASSERT_TRUE(url) << c.in;
    EXPECT_EQ(url->text(), c.out) << c.in;
  }
  // The brackets belong to the written address only; the host to connect to comes without them.
  EXPECT_EQ(QXURL::parse("http://[::1]:8080/")->connectHost(), "::1");
}

TEST(Url, RefusesWhatIsNoAddress) {
  // Refused are texts without a scheme or host, ports that are no number or exceed 65535, hosts
  // with spaces, control characters or percent signs, and brackets without an IPv6 address.
  for (const char* text : {"", "packages.json", "/a/b", "http://", "http://:80/", "http://h:99999/",
                           "http://h:8x/", "http://a b/", "http://a\001b/", "http://a\x7f/",
                           "http://h%41/", "mailto:x@y", "http://[zz]/"})
    EXPECT_FALSE(QXURL::parse(text)) << text;
}

// The examples of the URI standard, with a browser's answers where the two differ.
TEST(Url, ResolvesReferences) {
  // A reference with a relative path replaces "d;p" and the query, "?y" keeps "d;p", and "#s"
  // keeps the query as well. Surplus ".." steps stop at the root.
  const char* base = "http://a/b/c/d;p?q";
  // "http:g" repeats the base's scheme and is taken as a relative path, whereas in "https:other/x"
  // the scheme differs and "other" becomes the host.
  const struct {
    const char *reference, *out;
  } cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"http:g", "http://a/b/c/g"},
      {"https://other:8443/x", "https://other:8443/x"},
      {"HTTP://B/x", "http://b/x"},
      {"ftp://f/x", "ftp://f/x"},
      {"\\x\\y", "http://a/x/y"},
      {"g y", "http://a/b/c/g%20y"},
      {"https:other/x", "https://other/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(base, c.reference), c.out) << c.reference;
  // Here the same scheme is followed by "//" and an empty host, which leaves nothing to resolve
  // to.
  EXPECT_EQ(resolved(base, "http://"), "(none)");
}

TEST(Url, LastPathComponent) {
  // The name is percent-decoded after query and fragment are cut off. A trailing slash is passed
  // over, the bare root answers "/", and an invalid escape stays as written.
  const struct {
    const char *url, *last;
  } cases[] = {
      {"http://h/d/File%20One.dmg?x#y", "File One.dmg"},
      {"http://h/d/sub/", "sub"},
      {"http://h/", "/"},
      {"http://h/%zz", "%zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXURL::parse(c.url)->lastPathComponent(), c.last) << c.url;
}

}  // namespace

#pragma once
// The one place a user's or a client host's name passes on its way onto a page, into a file's
// name or into a link. A page shows shownName(); a file and a link are made from fileStem() of
// it, never from the raw name, which may hold markup, slashes, dots or any other character.

#include <string>
#include <string_view>

namespace vqrlog::report {

// Whom a page of the month is about: a named user, or a client host for the requests that came
// without a user name.
enum class SubjectKind { User, Host };

// The name as the pages show it (to be escaped where it lands).
std::string shownName(std::string_view name);

// A name with the display name the alias file gives it, as a ranking's cell or a page's title
// shows it: "Hans Meier (meier)"; the name alone when it has none. The name stays, since a
// display name is the administrator's text and two people may share one.
std::string withDisplayName(std::string_view name, std::string_view display);

// A file name's stem for the name: lower-case ASCII letters, digits and '-' stand for
// themselves, every other byte as "_" and two lower-case hex digits, so that two names never
// share a stem, not even on a file system blind to case, and no stem is "." or "..". A stem
// longer than kMaxStem is cut and ends in "~" and 16 hex digits of the name's SHA-256, to stay
// within every file system's limit.
std::string fileStem(std::string_view name);
inline constexpr std::size_t kMaxStem = 120;

// The folder beside the month page that holds its pages of users and hosts: "vqrlog-2004-03".
std::string subjectFolder(int month, int year);

// A subject's page, relative to the month page: "vqrlog-2004-03/benutzer-meier.html".
std::string subjectPageFile(SubjectKind kind, std::string_view name, int month, int year);

// The page listing the client hosts of requests without a user, relative to the month page.
std::string hostsPageFile(int month, int year);

// A subject's page and the page of hosts as seen from a page in the same folder: the file's
// own name only.
std::string subjectPageName(SubjectKind kind, std::string_view name);
std::string hostsPageName();

}  // namespace vqrlog::report

#pragma once
// A host name's registrable domain by the Public Suffix List, the part a person or a firm
// registers: "cdn.example.co.uk" and "www.example.co.uk" are both "example.co.uk", where
// cutting at the second dot from the right would give "co.uk". The list is the one the system
// ships (Debian's publicsuffix, through libpsl); a build without libpsl (the Windows one)
// takes every host for its own domain.

#include <string>
#include <string_view>

namespace vqrlog::report {

// The registrable domain of `host` (lower case, as siteOf gives it). The host itself when it is
// an address (IPv4, IPv6), a public suffix or a name the list knows nothing above, when it is
// empty, or when no list could be read.
std::string registrableDomain(std::string_view host);

// Whether the list was found and read: false in a build without it.
bool publicSuffixListLoaded();

}  // namespace vqrlog::report

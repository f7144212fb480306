#include "report/registrable_domain.h"

#include <algorithm>

#ifdef VQRLOG_HAVE_PSL
#include <libpsl.h>
#endif

namespace vqrlog::report {

namespace {

// An IPv4 address is digits and dots; an IPv6 one, bracketed in a URL or not, holds a colon.
// The list would take the last number of an IPv4 address for a top-level domain.
bool isAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos || host.starts_with('[')) return true;
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

#ifdef VQRLOG_HAVE_PSL
// The newest of the list built into libpsl and the system's file, read once; null when neither
// could be read.
const psl_ctx_t* suffixList() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}
#endif

}  // namespace

bool publicSuffixListLoaded() {
#ifdef VQRLOG_HAVE_PSL
    return suffixList() != nullptr;
#else
    return false;
#endif
}

std::string registrableDomain(std::string_view host) {
    if (host.empty() || isAddress(host)) return std::string(host);
#ifdef VQRLOG_HAVE_PSL
    const psl_ctx_t* list = suffixList();
    if (!list) return std::string(host);
    const std::string name(host.ends_with('.') ? host.substr(0, host.size() - 1) : host);
    const char* domain = psl_registrable_domain(list, name.c_str());
    return domain ? std::string(domain) : std::string(host);
#else
    return std::string(host);
#endif
}

}  // namespace vqrlog::report

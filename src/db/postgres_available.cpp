#include <libpq-fe.h>

#include <algorithm>

#include "db/backends.h"
#include "db/postgres_location.h"

namespace vqrlog::db {

bool hasPostgresBackend() {
    return true;
}

const std::vector<std::string>& secretKeywords() {
    static const std::vector<std::string> keywords = [] {
        std::vector<std::string> secret = {"password", "sslpassword"};
        // Parsing no settings lists every setting libpq knows, without looking up the defaults
        // (environment, service file) that PQconndefaults would.
        if (PQconninfoOption* options = PQconninfoParse("", nullptr)) {
            for (const PQconninfoOption* option = options; option->keyword; ++option)
                if (option->dispchar && option->dispchar[0] == '*' &&
                    std::find(secret.begin(), secret.end(), option->keyword) == secret.end())
                    secret.emplace_back(option->keyword);
            PQconninfoFree(options);
        }
        return secret;
    }();
    return keywords;
}

}  // namespace vqrlog::db

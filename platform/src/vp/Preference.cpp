/*
 * Stores integers in the standard defaults under a key joined with a type, so one key can hold a
 * separate value for each type: "size" and "a" give "size.a".
 */
#include "platform/vp/Preference.h"

#include "platform/Defaults.h"

namespace paperon::platform::vp {

std::string Preference::defaultsKey(const std::string& key, const std::string& type) {
    return key + "." + type;
}

int64_t Preference::getIntValue(const std::string& key, const std::string& type,
                                int64_t defaultValue) {
    auto stored = Defaults::standard()->object(defaultsKey(key, type));
    if (!stored) return defaultValue;
    if (auto* i = std::get_if<int64_t>(&*stored)) return *i;
    // A stored bool reads as 1 or 0; other kinds fall back to the default, as a missing entry
    // does.
    if (auto* b = std::get_if<bool>(&*stored)) return *b ? 1 : 0;
    return defaultValue;
}

bool Preference::setIntValue(const std::string& key, const std::string& type, int64_t value) {
    return Defaults::standard()->setInteger(defaultsKey(key, type), value);
}

}  // namespace paperon::platform::vp

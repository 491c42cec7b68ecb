// The kit's integer preferences, kept across launches in the standard user
// defaults under "<key>.<type>" (the camera screen's switches live under
// "DoduvErARA.singleFrame" and "DoduvErARA.detectAuto").
#pragma once

#include <cstdint>
#include <string>

namespace paperon::platform::vp {

class Preference {
  public:
    // The integer last stored under key and type, else defaultValue (also
    // for a stored value of another kind that reads as no number).
    static int64_t getIntValue(const std::string& key, const std::string& type,
                               int64_t defaultValue);
    // False when the defaults file could not be written (see Defaults).
    static bool setIntValue(const std::string& key, const std::string& type, int64_t value);
    // "<key>.<type>"
    static std::string defaultsKey(const std::string& key, const std::string& type);
};

}  // namespace paperon::platform::vp

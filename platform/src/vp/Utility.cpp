#include "platform/vp/Utility.h"

#include "platform/DeviceFacts.h"
#include "platform/Strings.h"

namespace paperon::platform::vp {

std::string Utility::localizedString(std::string_view key) {
    return Strings::shared()->localized(key);
}

double Utility::realPX(double pixels) {
    double scale = DeviceFacts::current().screenScale;
    return scale > 0 ? pixels / scale : pixels;
}

}  // namespace paperon::platform::vp

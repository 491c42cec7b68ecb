// Plain geometry values the bridge classes hand to screens.
#pragma once

namespace paperon::platform {

// A point in double precision, as screens use it.
struct CGPoint {
    double x = 0;
    double y = 0;
    bool operator==(CGPoint const&) const = default;
};

}  // namespace paperon::platform

// Owners of LittleCMS handles, and a context that keeps the library's last
// message, for the conversions of jp2_view.h.
#pragma once

#include <lcms2.h>

#include <memory>
#include <string>
#include <type_traits>

namespace paperon::tools::jp2view::lcms {

struct ContextDeleter {
    void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileDeleter {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using Profile = std::unique_ptr<void, ProfileDeleter>;
using Transform = std::unique_ptr<void, TransformDeleter>;

inline void keepMessage(cmsContext context, cmsUInt32Number, const char* text) {
    *static_cast<std::string*>(cmsGetContextUserData(context)) = text ? text : "";
}

// A context whose messages land in *message; null when it cannot be made.
// REQUIRES: *message outlives the context.
inline Context newContext(std::string* message) {
    Context context(cmsCreateContext(nullptr, message));
    if (context) cmsSetLogErrorHandlerTHR(context.get(), keepMessage);
    return context;
}

}  // namespace paperon::tools::jp2view::lcms

// The channels a picture shows: colour and one opacity channel.
#include "jp2_view.h"

namespace paperon::tools::jp2view {

// Planes are moved out of *planes one by one, so what remains there is unusable until the final
// assignment.
std::string keepShown(const std::vector<Role>& roles, std::vector<Plane>* planes) {
    std::vector<Plane> colours, opacity;
    std::string left;
    for (size_t c = 0; c < planes->size() && c < roles.size(); ++c) {
        const Role r = roles[c];
        if (r == Role::kColour)
            colours.push_back(std::move((*planes)[c]));
        else if (r == Role::kOpacity && opacity.empty())
            opacity.push_back(std::move((*planes)[c]));
        else
            left += (left.empty() ? "" : ", ") + std::to_string(c);
    }
    // Opacity goes last even when the file has it first: roles opacity, colour, colour, colour
    // give the planes 1, 2, 3, 0.
    for (Plane& p : opacity) colours.push_back(std::move(p));
    *planes = std::move(colours);
    if (left.empty()) return "";
    const bool one = left.find(',') == std::string::npos;
    return std::string(one ? "left out channel " : "left out channels ") + left +
           " (counting from 0): " + (one ? "it is" : "they are") +
           " neither colour nor the picture's opacity";
}

// A colour after an opacity counts as not shown in place, since keepShown would move it forward; a
// second opacity fails the count at the end.
bool allShown(const std::vector<Role>& roles) {
    size_t opacity = 0;
    bool colourDone = false;
    for (Role r : roles) {
        if (r == Role::kOther || (r == Role::kColour && colourDone)) return false;
        if (r == Role::kOpacity) ++opacity, colourDone = true;
    }
    return opacity <= 1;
}

}  // namespace paperon::tools::jp2view

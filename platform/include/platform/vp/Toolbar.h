// Bars and their items. A QDToolbar is a full-width view of its own height
// (top bars 49 points, bottom bars 58) holding items in three groups by
// position: 0 at the leading edge, 1 centred, 2 at the trailing edge (the
// outer groups the normal margin in from the edge); each group keeps the order
// in which items were added, each item after the first preceded by its spacing,
// and is centred vertically.
// QDMainToolbar is the host-replaceable bar: its items carry an item type by
// which screens find them again. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace paperon::platform::vp {

// An image or title control with selected and enabled states. The tap block
// runs with the item on each tap that reaches it (on the main thread).
class QDItem : public ui::Button {
  public:
    QDItem();
    std::string kind() const override { return "QDItem"; }

    // Images for the normal, selected and disabled states, sized to the
    // normal image.
    static std::shared_ptr<QDItem> createItemWithImage(ui::Image normal, ui::Image selected,
                                                       ui::Image disabled);
    // A text item in the theme's general font, sized to its text.
    static std::shared_ptr<QDItem> createItemWithTitle(const std::string& title);

    void setOnTapClick(std::function<void(QDItem&)> block) { onTap_ = std::move(block); }
    bool hasTapBlock() const { return static_cast<bool>(onTap_); }

  private:
    std::function<void(QDItem&)> onTap_;
};

// An item with an image and a title beside or under it.
class TbBaseItem : public QDItem {
  public:
    // How image and text stand: 0 image left, 1 image right, 2 image above,
    // 3 image below the text.
    static std::shared_ptr<TbBaseItem> createItemWithImageAndTitle(
        const std::string& title, ui::Image normal, ui::Image selected, ui::Image disabled,
        ui::Image background, int imageTextRelation);
    std::string kind() const override { return "TbBaseItem"; }
    int imageTextRelation() const { return relation_; }

  private:
    int relation_ = 0;
};

class QDToolbar : public ui::View {
  public:
    static constexpr double kTopHeight = 49;
    static constexpr double kBottomHeight = 58;

    // 1: top bar, 2: bottom bar (any other style is a bottom bar).
    explicit QDToolbar(int style);
    std::string kind() const override { return "QDToolbar"; }

    int style() const { return style_; }
    double barHeight() const { return style_ == 1 ? kTopHeight : kBottomHeight; }
    bool hasDivide() const { return hasDivide_; }
    void setHasDivide(bool divide) { hasDivide_ = divide; }

    void addItem(const std::shared_ptr<ui::View>& item, int position);
    void addItem(const std::shared_ptr<ui::View>& item, double spacing, int position);
    // The items of a position in the order added.
    std::vector<std::shared_ptr<ui::View>> itemsAtPosition(int position) const;

    void layoutSubviews() override;

  private:
    struct Entry {
        std::shared_ptr<ui::View> view;
        double spacing;
        int position;
    };
    int style_;
    bool hasDivide_ = true;
    std::vector<Entry> entries_;
};

// A bar item of the main toolbar: a control (its `item`) with a type and
// the spacing that precedes it.
class QDMainToolbarItem {
  public:
    explicit QDMainToolbarItem(std::shared_ptr<ui::View> customView)
        : item_(std::move(customView)) {}
    const std::shared_ptr<ui::View>& item() const { return item_; }
    int itemType() const { return itemType_; }
    void setItemType(int type) { itemType_ = type; }
    double spacing() const { return spacing_; }
    void setSpacing(double spacing) { spacing_ = spacing; }

  private:
    std::shared_ptr<ui::View> item_;
    int itemType_ = 0;
    double spacing_ = 0;
};

class QDMainToolbar {
  public:
    explicit QDMainToolbar(int style) : toolbar_(std::make_shared<QDToolbar>(style)) {}
    // The bar's view.
    const std::shared_ptr<QDToolbar>& toolbar() const { return toolbar_; }
    void addItem(const std::shared_ptr<QDMainToolbarItem>& item, int position);
    const std::vector<std::shared_ptr<QDMainToolbarItem>>& items() const { return items_; }
    // The first item of the type, or null.
    std::shared_ptr<QDMainToolbarItem> getToolbarItemForItemType(int type) const;

  private:
    std::shared_ptr<QDToolbar> toolbar_;
    std::vector<std::shared_ptr<QDMainToolbarItem>> items_;
};

}  // namespace paperon::platform::vp

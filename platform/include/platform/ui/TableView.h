// A table: sections of rows stacked top to bottom, each section with an
// optional header and footer. reloadData asks the data source for every
// cell of every row at once (no reuse, nothing off screen is skipped), so
// tests can look at any row. Selection, reordering and deletion are driven
// by tapRow, moveRow and deleteRow, which make the calls a finger would.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace paperon::platform::ui {

struct IndexPath {
    int section = 0;
    int row = 0;  // the item, in collection views
    auto operator<=>(IndexPath const&) const = default;
};

// A row. Its subviews go into contentView(); textLabel and imageView are
// made on first use, as the platform's default cell style does.
class TableViewCell : public View {
  public:
    explicit TableViewCell(std::string reuseIdentifier = {});
    std::string kind() const override { return "TableViewCell"; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View& contentView() const { return *content_; }
    Label& textLabel();
    ImageView& imageView();
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    void layoutSubviews() override;

  private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<ImageView> imageView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

class TableView;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, int /*section*/) {
        return std::nullopt;
    }
    virtual bool canMoveRow(TableView&, IndexPath) { return false; }
    // The user moved a row; the data source reorders its data.
    virtual void moveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
    virtual bool canEditRow(TableView&, IndexPath) { return false; }
    // The user confirmed deleting a row.
    virtual void commitDelete(TableView&, IndexPath) {}
};

// Every method is optional; nullopt and null mean "not answered".
class TableViewDelegate : public ScrollViewDelegate {
  public:
    virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooter(TableView&, int) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int) { return nullptr; }
    // Returning nullopt refuses the selection; the default accepts the row.
    virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath ip) { return ip; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual void didDeselectRow(TableView&, IndexPath) {}
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
};

class TableView : public ScrollView {
  public:
    enum class Style { Plain = 0, Grouped = 1 };
    explicit TableView(Rect const& frame = {}, Style style = Style::Plain);
    std::string kind() const override { return "TableView"; }
    Style style() const { return style_; }

    void setDataSource(std::weak_ptr<TableViewDataSource> d) { dataSource_ = std::move(d); }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight = 44;
    // Used for a section with a header view or title but no height answer.
    double sectionHeaderHeight = 28;
    double sectionFooterHeight = 0;
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    bool separatorsShown = true;
    void setTableHeaderView(std::shared_ptr<View> v);
    void setTableFooterView(std::shared_ptr<View> v);
    View* tableHeaderView() const { return header_.get(); }
    View* tableFooterView() const { return footer_.get(); }

    // Cells of an identifier come from its factory.
    void registerCell(const std::string& identifier,
                      std::function<std::shared_ptr<TableViewCell>()> factory);
    // A new cell from the registered factory, or null when none is registered.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);

    // Rebuilds every header, cell and footer; clears the selection.
    void reloadData();
    // The platform's row updates; here each rebuilds the whole table.
    void insertRows(const std::vector<IndexPath>&) { reloadData(); }
    void deleteRows(const std::vector<IndexPath>&) { reloadData(); }
    void reloadRows(const std::vector<IndexPath>&) { reloadData(); }
    void reloadSections(const std::vector<int>&) { reloadData(); }

    // As of the last reload.
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const;
    TableViewCell* cellForRow(IndexPath ip) const;
    View* headerView(int section) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::optional<IndexPath> indexPathForCell(const View* cell) const;
    std::optional<IndexPath> indexPathForRowAt(Point p) const;
    Rect rectForRow(IndexPath ip) const;

    // Selection by code: no delegate calls.
    void selectRow(IndexPath ip, bool animated = false);
    void deselectRow(IndexPath ip, bool animated = false);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    // A finger's tap on a row: willSelect, then (single selection) the old
    // row deselected with didDeselect, the row selected, didSelect; with
    // multiple selection a selected row is deselected instead. False when
    // the row does not exist, selection is off or the table cannot be touched.
    bool tapRow(IndexPath ip);
    // A finger's reorder: only when the data source allows moving `from`;
    // the data source is told, the cells follow.
    bool moveRow(IndexPath from, IndexPath to);
    // A confirmed swipe-to-delete: only when the data source allows editing.
    bool deleteRow(IndexPath ip);

  private:
    struct Section {
        std::shared_ptr<View> header;
        std::shared_ptr<View> footer;
        double headerHeight = 0;
        double footerHeight = 0;
        bool titleHeader = false;  // made from titleForHeader: inset like the rows' text
        std::vector<std::shared_ptr<TableViewCell>> cells;
        std::vector<double> heights;
    };
    bool touchable() const;
    void layoutRows();
    void clearBuilt();

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::shared_ptr<View> header_;
    std::shared_ptr<View> footer_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> factories_;
    std::vector<Section> sections_;
    std::vector<IndexPath> selected_;
};

}  // namespace paperon::platform::ui

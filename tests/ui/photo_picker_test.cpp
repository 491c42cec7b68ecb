// The photo picker over a library of real receipt photos, by taps on the
// manual clock: the grid, the empty library, the limit of nine, single
// selection, Back and Done with answers that the library holds back so that
// they arrive out of order; the batch that puts those answers back in
// position order; and the library stand-in itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "screens_test_support.h"
#include "ui/capture/KVPickedPhotoBatch.h"
#include "ui/capture/QXUIPickViewController.h"

namespace {

namespace fs = std::filesystem;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using namespace Kelvane::Mobile::UI;
using paperon::platform::PhotoAsset;
using paperon::platform::PhotoAuthorizationStatus;
using paperon::platform::PhotoLibrary;
using paperon::platform::PlatformImage;

// One delegate call as it arrived. The image is a copy, because the delegate method receives it
// only by reference and the tests look at it later.
struct Call {
    std::optional<PlatformImage> image;
    int counts;
    int index;
    bool pickerShown;  // the picker was still presented when the call came
};

// Stands where the picker's owner would: it logs each call and passes it straight on to a batch.
// Both vectors grow once per call, so answers[i] is the batch's reply to calls[i].
class Receiver : public IQXUIPickViewControllerDelegate {
  public:
    explicit Receiver(ui::ViewController& root) : root_(root) {}
    void QXUIPickViewControllerImage(QXUIPickViewController&,
                                     std::optional<PlatformImage> const& image, int counts,
                                     int currentIndex) override {
        // Whether the picker is still presented has to be asked during the call; by the time a
        // test looks, the dismissal is over.
        calls.push_back({image, counts, currentIndex, root_.presentedViewController() != nullptr});
        answers.push_back(batch.add(image, counts, currentIndex));
    }
    std::vector<Call> calls;
    KVPickedPhotoBatch batch;
    std::vector<KVPickedPhotoBatch::Answer> answers;

  private:
    // Only a reference, so the controller must outlive the receiver. The fixture declares root_
    // before receiver_ for that reason as well as for construction.
    ui::ViewController& root_;
};

// Equal means the same size and no differing channel value. An empty first picture never matches,
// so two failed reads cannot pass as equal.
bool samePixels(const PlatformImage& a, const PlatformImage& b) {
    if (a.empty() || a.width() != b.width() || a.height() != b.height()) return false;
    // NORM_INF is the largest single difference, so 0 means that each value agrees. The sizes are
    // compared first because cv::norm needs arrays of the same size.
    return cv::norm(a.uprightRgb(), b.uprightRgb(), cv::NORM_INF) == 0;
}

// Receipt photos, the first of the list the newest.
std::vector<fs::path> receipts(size_t count) {
    std::vector<fs::path> all;
    for (const auto& entry : fs::directory_iterator(paperon::test::testdata("receipt-photos")))
        if (entry.path().extension() == ".jpeg") all.push_back(entry.path());
    // A directory iterator promises no order, so sorting is what makes each test get the same
    // files at the same positions.
    std::sort(all.begin(), all.end());
    // A shortage is recorded as a failure, but the shorter list is still returned. The min keeps
    // resize from padding it with empty paths.
    if (all.size() < count) ADD_FAILURE() << "only " << all.size() << " receipt photos";
    all.resize(std::min(all.size(), count));
    return all;
}

// A test normally calls makeLibrary, then show, then taps, and lets time pass with settle before
// it reads what the receiver got. Nothing moves by itself: transitions need the manual clock, and
// the library's answers need the main queue to run.
class PhotoPicker : public paperon::test::KitTest {
  protected:
    void SetUp() override {
        app_->keyWindow().setRootViewController(root_);
        root_->view();
    }
    void TearDown() override {
        // The shared library outlives a fixture, so it is cleared here;
        // WithoutALibraryTheGridIsEmpty depends on finding none.
        PhotoLibrary::setShared(nullptr);
        vp::Theme::reset();
    }

    // Copies the files into the library folder, each a minute older than the
    // one before, and installs a library over it.
    std::shared_ptr<PhotoLibrary> makeLibrary(const std::vector<fs::path>& files) {
        // Read once, so the ages are exact minutes apart: file 0 is dated now, file 5 five minutes
        // earlier.
        auto now = fs::file_time_type::clock::now();
        for (size_t i = 0; i < files.size(); ++i) {
            fs::path copy =
                folder_.path() / ("IMG_" + std::to_string(100 + i) + files[i].extension().string());
            fs::copy_file(files[i], copy);
            // Set after the copy, which gives the new file a time of its own.
            fs::last_write_time(copy, now - std::chrono::minutes(i));
            sources_[copy.string()] = files[i];
        }
        library_ = std::make_shared<PhotoLibrary>(folder_.path().string(), queue_);
        PhotoLibrary::setShared(library_);
        return library_;
    }
    // The delegate and the selection mode are set before the picker is presented. It takes
    // whatever receiver_ points to now, so a test that wants a new receiver must replace it before
    // calling this.
    std::shared_ptr<QXUIPickViewController> show(bool single = false) {
        auto picker = std::make_shared<QXUIPickViewController>();
        picker->setDelegate(receiver_);
        picker->setAllowSingleSelect(single);
        root_->present(std::make_shared<vp::QDNavigationController>(picker), true);
        settle();
        return picker;
    }
    // Lets transitions end and the library's answers that are due arrive.
    void settle() {
        // Four steps of 100 ms, 400 ms in all. Each step first waits for the library's background
        // work, which does not follow the manual clock, so that its answers are queued before the
        // clock moves. An answer held back longer than this needs a longer loop.
        for (int step = 0; step < 4; ++step) {
            if (library_) library_->waitUntilIdle();
            advance(100);
        }
    }
    // Delivers the answers that are due without moving the clock, so a running transition stays
    // where it is. It needs a library, unlike settle.
    void answersDue() {
        library_->waitUntilIdle();
        queue_.drain();
    }
    QXImagePickThumbnailCell& cell(QXUIPickViewController& picker, int item) {
        auto* found =
            dynamic_cast<QXImagePickThumbnailCell*>(picker.contentView()->cellForItem({0, item}));
        EXPECT_NE(nullptr, found) << "item " << item;
        return *found;
    }
    void tap(QXUIPickViewController& picker, int item) {
        ASSERT_TRUE(picker.contentView()->tapItem({0, item})) << "item " << item;
    }
    // Null when the topmost controller is something other than an alert.
    ui::AlertController* alert() {
        return dynamic_cast<ui::AlertController*>(vp::currentSceneTopMostViewController());
    }
    // The picture the picker should deliver for a grid item.
    PlatformImage expectedImage(QXUIPickViewController& picker, int item) {
        // Reads the file itself instead of asking the library, so the comparison does not rest on
        // the path under test. It also works after the dismissal, since the test still holds the
        // picker.
        return PlatformImage::readFile(picker.assetsFetchResults()[static_cast<size_t>(item)].path);
    }

    // Declared before library_, so the folder is removed only after the fixture has let go of the
    // library that reads it.
    paperon::test::ScopedTempDir folder_;
    std::map<std::string, fs::path> sources_;
    std::shared_ptr<PhotoLibrary> library_;
    std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
    std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>(*root_);
};

TEST_F(PhotoPicker, GridShowsTheLibraryNewestFirstAtThePhoneSizes) {
    makeLibrary(receipts(6));
    auto picker = show();
    ASSERT_EQ(6u, picker->assetsFetchResults().size());
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ("IMG_" + std::to_string(100 + i) + ".jpeg",
                  fs::path(picker->assetsFetchResults()[i].path).filename());
    ui::CollectionView& grid = *picker->contentView();
    ASSERT_EQ(6, grid.numberOfItems(0));
    EXPECT_EQ(picker->topBar()->frame().maxY(), grid.frame().minY());
    EXPECT_EQ((ui::Rect{0, 0, 78, 78}), cell(*picker, 0).frame());
    // Four to a line of 375 points, at least 2 apart: the spare 57 points
    // spread over the three gaps, so the line ends at the grid's edge.
    EXPECT_EQ(99, cell(*picker, 1).frame().minX());
    // Each gap is 2 + 57 / 3 = 21 points, so cells start 99 apart: the fourth starts at 297 and
    // ends at 297 + 78 = 375.
    EXPECT_EQ(375, cell(*picker, 3).frame().maxX());
    // Lines keep the plain spacing of 2, so the second one starts at 78 + 2.
    EXPECT_EQ(80, cell(*picker, 4).frame().minY());
    EXPECT_EQ(0, cell(*picker, 4).frame().minX());
    // Thumbnails of the requested size arrive on the main queue.
    answersDue();
    EXPECT_EQ((ui::Size{78, 78}), cell(*picker, 0).thumbImage().size());
    EXPECT_EQ(ui::ContentMode::ScaleAspectFill,
              cell(*picker, 0).thumbnailImageView().contentMode());
    EXPECT_EQ("item_selected_name", cell(*picker, 0).accessibilityIdentifier());

    ui::View& view = picker->view();
    auto* back = view.findByIdentifierAs<ui::Button>("gallery_cancel");
    auto* done = view.findByIdentifierAs<ui::Button>("gallery_done");
    ASSERT_TRUE(back && done);
    EXPECT_EQ(vp::Utility::localizedString("kCancel"), back->currentTitle());
    EXPECT_EQ(vp::Utility::localizedString("kDone"), done->currentTitle());
    // Nothing is picked yet, so Done is off and its title takes the matching colour.
    EXPECT_FALSE(done->isEnabled());
    EXPECT_EQ(vp::Theme::textColor_T2(), done->currentTitleColor());
    EXPECT_EQ(vp::Utility::localizedString("kConvertPhotos"), picker->titleLabel()->text());
    EXPECT_TRUE(picker->noPhotosLabel()->isHidden());
}

TEST_F(PhotoPicker, OtherIdiomsUseLargerCellsWiderSpacingAndInsets) {
    // The screen is changed before the picker exists, so that its sizes are worked out for the new
    // idiom.
    app_->setScreen(ui::Screen::pad());
    makeLibrary(receipts(2));
    auto picker = show();
    EXPECT_EQ((ui::Rect{14, 20, 132, 132}), cell(*picker, 0).frame());
    EXPECT_EQ(14 + 132 + 20, cell(*picker, 1).frame().minX());
    answersDue();
    EXPECT_EQ((ui::Size{132, 132}), cell(*picker, 1).thumbImage().size());
}

TEST_F(PhotoPicker, AnEmptyLibraryShowsItsMessageAndKeepsDoneOff) {
    makeLibrary({});
    auto picker = show();
    EXPECT_EQ(0, picker->contentView()->numberOfItems(0));
    EXPECT_FALSE(picker->noPhotosImgView()->isHidden());
    EXPECT_FALSE(picker->noPhotosLabel()->isHidden());
    EXPECT_EQ(vp::Utility::localizedString("kGalleryNoPhotos"), picker->noPhotosLabel()->text());
    EXPECT_EQ(vp::Theme::primaryColor(), picker->noPhotosImgView()->image().tint());
    EXPECT_FALSE(picker->doneBtn()->isEnabled());
    // Calls the handler directly, past the disabled button, so the handler itself must do nothing
    // when no picture is picked.
    picker->doneBtnClick();
    EXPECT_TRUE(receiver_->calls.empty());
}

TEST_F(PhotoPicker, NinePicturesAtMostTheOthersDimmed) {
    makeLibrary(receipts(11));
    auto picker = show();
    // The ninth tap reaches the limit, and the two thumbnails left over dim to 0.4 while the
    // chosen ones stay at full strength.
    for (int item = 0; item < 9; ++item) tap(*picker, item);
    EXPECT_TRUE(picker->doneBtn()->isEnabled());
    for (int item = 0; item < 11; ++item) {
        SCOPED_TRACE(item);
        const bool chosen = item < 9;
        EXPECT_EQ(chosen, cell(*picker, item).isHighlight());
        EXPECT_EQ(chosen ? 1.0 : 0.4, cell(*picker, item).thumbnailImageView().alpha());
    }

    // The refused tap must leave the nine picks as they were and raise an alert with a single
    // action.
    tap(*picker, 10);  // a tenth
    EXPECT_EQ(9u, picker->selectImageIndexs().size());
    EXPECT_FALSE(cell(*picker, 10).isHighlight());
    ui::AlertController* warning = alert();
    ASSERT_NE(nullptr, warning);
    EXPECT_EQ(vp::Utility::localizedString("kWarning"), warning->alertTitle());
    EXPECT_EQ(vp::Utility::localizedString("kImageLimit"), warning->message());
    EXPECT_EQ(1u, warning->actions().size());
    // Lets the alert finish coming up before its action is chosen; the settle after that lets it
    // go away, so the next taps reach the grid.
    settle();
    ASSERT_TRUE(warning->choose(0));
    settle();

    tap(*picker, 4);  // one less: every thumbnail usable again
    EXPECT_EQ(8u, picker->selectImageIndexs().size());
    for (int item = 0; item < 11; ++item)
        EXPECT_EQ(1.0, cell(*picker, item).thumbnailImageView().alpha()) << item;
    tap(*picker, 10);
    // A new pick goes to the end of the list. The order of the picks, not the order in the grid,
    // gives the positions delivered by Done.
    EXPECT_EQ((ui::IndexPath{0, 10}), picker->selectImageIndexs().back());
}

TEST_F(PhotoPicker, SingleSelectionReplacesAndDeliversOneCallAfterTheDismissal) {
    makeLibrary(receipts(3));
    auto picker = show(true);
    // In this mode a second pick replaces the first, and tapping the chosen item does not clear it
    // as it would in multiple selection.
    tap(*picker, 0);
    tap(*picker, 2);
    tap(*picker, 2);  // tapping it again keeps it
    ASSERT_EQ(1u, picker->selectImageIndexs().size());
    EXPECT_EQ(2, picker->selectImageIndexs()[0].row);
    EXPECT_FALSE(cell(*picker, 0).isHighlight());
    EXPECT_TRUE(cell(*picker, 2).isHighlight());

    picker->doneBtn()->tap();
    settle();
    ASSERT_EQ(1u, receiver_->calls.size());
    const Call& call = receiver_->calls[0];
    EXPECT_EQ(1, call.counts);
    EXPECT_EQ(0, call.index);
    // A single picture is position 0 of 1, and therefore also the last position, whose call waits
    // until the picker is gone.
    EXPECT_FALSE(call.pickerShown);
    ASSERT_TRUE(call.image.has_value());
    EXPECT_TRUE(samePixels(expectedImage(*picker, 2), *call.image));
    EXPECT_EQ(nullptr, root_->presentedViewController());
}

// Cancelling differs from Done in two ways: its call comes while the picker is still presented,
// and it carries a count of 0, which the batch reads as Cancelled. The second tap must not add
// another call.
TEST_F(PhotoPicker, BackMakesOneEmptyCallBeforeTheDismissal) {
    makeLibrary(receipts(3));
    auto picker = show();
    tap(*picker, 1);
    picker->backBtn()->tap();
    picker->backBtn()->tap();  // the picker is already going
    settle();
    ASSERT_EQ(1u, receiver_->calls.size());
    EXPECT_FALSE(receiver_->calls[0].image.has_value());
    EXPECT_EQ(0, receiver_->calls[0].counts);
    EXPECT_EQ(0, receiver_->calls[0].index);
    EXPECT_TRUE(receiver_->calls[0].pickerShown);
    EXPECT_EQ(KVPickedPhotoBatch::Answer::Cancelled, receiver_->answers[0]);
    EXPECT_EQ(nullptr, root_->presentedViewController());
}

// Three picked (items 4, 0, 2 in that order); the library holds each answer
// back by the given milliseconds, so the calls arrive in another order than
// the positions. The last position's call always follows the dismissal.
TEST_F(PhotoPicker, DoneDeliversEveryPositionAndTheBatchKeepsThemInOrder) {
    // With delays 200, 100, 0 the data for position 2 is there first, but its call waits for the
    // dismissal, so position 1 is reported at 100 ms, position 0 at 200 ms and position 2 after
    // them. With 400, 0, 0 the dismissal is over before position 0 has its data, so even the last
    // position's call overtakes it.
    struct Case {
        int64_t delays[3];         // by position
        std::vector<int> arrival;  // positions in the order the calls come
    } const cases[] = {
        {{0, 0, 0}, {0, 1, 2}},
        {{200, 100, 0}, {1, 0, 2}},  // the last one's data first, its call after the dismissal
        {{400, 0, 0}, {1, 2, 0}},    // the first position arrives last of all
        {{0, 500, 100}, {0, 2, 1}},
    };
    makeLibrary(receipts(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arrival));
        // A new receiver for each case starts with no calls and an empty batch; a completed batch
        // would refuse the next case's answers.
        receiver_ = std::make_shared<Receiver>(*root_);
        auto picker = show();
        const int picked[3] = {4, 0, 2};
        std::map<std::string, int64_t> delayByPath;
        // The library knows assets, not positions, so each delay is filed under the path of the
        // picked item: delays[0] belongs to grid item 4.
        for (int position = 0; position < 3; ++position) {
            tap(*picker, picked[position]);
            delayByPath[picker->assetsFetchResults()[static_cast<size_t>(picked[position])].path] =
                c.delays[position];
        }
        library_->setAnswerDelay([delayByPath](const PhotoAsset& asset) {
            auto found = delayByPath.find(asset.path);
            return found == delayByPath.end() ? int64_t{0} : found->second;
        });
        picker->doneBtn()->tap();
        // Eight steps make 800 ms, enough for the longest delay of 500; settle would stop at 400.
        for (int step = 0; step < 8; ++step) {
            library_->waitUntilIdle();
            advance(100);
        }
        // Removes the delays before the next case opens its picker, whose thumbnails come from the
        // same library.
        library_->setAnswerDelay({});

        ASSERT_EQ(3u, receiver_->calls.size());
        std::vector<int> arrival;
        for (const Call& call : receiver_->calls) {
            arrival.push_back(call.index);
            EXPECT_EQ(3, call.counts);
            if (call.index == 2) {
                EXPECT_FALSE(call.pickerShown);
            }
        }
        EXPECT_EQ(c.arrival, arrival);
        EXPECT_EQ(KVPickedPhotoBatch::Answer::Complete, receiver_->answers.back());
        // Only the last call may complete the batch. Writing i + 1 < size avoids subtracting from
        // an unsigned size.
        for (size_t i = 0; i + 1 < receiver_->answers.size(); ++i)
            EXPECT_EQ(KVPickedPhotoBatch::Answer::Waiting, receiver_->answers[i]);
        const auto photos = receiver_->batch.photos();
        ASSERT_EQ(3u, photos.size());
        // Photos come back in the order of the picks, so photos[0] must be grid item 4 and
        // photos[1] grid item 0, whichever arrived first.
        for (int position = 0; position < 3; ++position)
            EXPECT_TRUE(samePixels(expectedImage(*picker, picked[position]),
                                   photos[static_cast<size_t>(position)]))
                << "position " << position;
        EXPECT_EQ(nullptr, root_->presentedViewController());
    }
}

// The kit refuses to dismiss while the picker is still coming up; the last
// picture then waits for a dismissal that works, and is not lost.
TEST_F(PhotoPicker, AnAnswerDuringTheOpeningTransitionWaitsForTheDismissal) {
    makeLibrary(receipts(2));
    auto picker = std::make_shared<QXUIPickViewController>();
    picker->setDelegate(receiver_);
    root_->present(std::make_shared<vp::QDNavigationController>(picker), true);
    // Runs what is due without advancing the clock. show() would not do here, because it settles
    // and so finishes the transition.
    queue_.drain();  // the opening transition runs for a while yet
    // One pick makes this position 0 of 1, the call that has to follow a dismissal.
    picker->didSelectItem(*picker->contentView(), {0, 1});
    picker->doneBtnClick();
    // The picture's data has arrived by now, but the picker cannot be dismissed yet, so the
    // receiver must have heard nothing.
    answersDue();
    EXPECT_TRUE(receiver_->calls.empty());
    // Two rounds give 800 ms: time for the opening to finish and then for the dismissal that
    // releases the held picture.
    settle();
    settle();
    ASSERT_EQ(1u, receiver_->calls.size());
    EXPECT_FALSE(receiver_->calls[0].pickerShown);
    ASSERT_TRUE(receiver_->calls[0].image.has_value());
    EXPECT_TRUE(samePixels(expectedImage(*picker, 1), *receiver_->calls[0].image));
    EXPECT_EQ(nullptr, root_->presentedViewController());
}

TEST_F(PhotoPicker, AnUnreadablePictureArrivesAsNothingAtItsPosition) {
    makeLibrary(receipts(2));
    // Newer than the photos: first in the grid.
    fs::path broken = folder_.path() / "IMG_900.jpg";
    // The temporary stream closes at the end of this statement, so the write is finished before
    // the next line sets the file's time. The file is added after the library was made, yet the
    // picker lists it, because the folder is read when assets are fetched.
    std::ofstream(broken) << "not a picture";
    fs::last_write_time(broken, fs::file_time_type::clock::now() + std::chrono::minutes(1));
    auto picker = show();
    ASSERT_EQ(broken.string(), picker->assetsFetchResults()[0].path);
    answersDue();
    EXPECT_TRUE(cell(*picker, 0).thumbImage().empty());
    // The good picture is picked first and takes position 0; the broken one takes position 1 and
    // is also the last.
    tap(*picker, 1);
    tap(*picker, 0);
    picker->doneBtn()->tap();
    settle();
    ASSERT_EQ(2u, receiver_->calls.size());
    EXPECT_TRUE(receiver_->calls[0].image.has_value());
    EXPECT_FALSE(receiver_->calls[1].image.has_value());
    EXPECT_EQ(1, receiver_->calls[1].index);
    EXPECT_EQ(2, receiver_->calls[1].counts);
    // A failed picture still fills its position, so the batch completes instead of waiting for it.
    // It counts in nilCount and is left out of photos(), which returns the one good picture.
    EXPECT_TRUE(receiver_->batch.isComplete());
    EXPECT_EQ(1, receiver_->batch.nilCount());
    EXPECT_FALSE(receiver_->batch.allFailed());
    EXPECT_EQ(1u, receiver_->batch.photos().size());
}

// Here library_ is null too, so settle only moves the clock.
TEST_F(PhotoPicker, WithoutALibraryTheGridIsEmpty) {
    auto picker = show();
    EXPECT_TRUE(picker->assetsFetchResults().empty());
    EXPECT_FALSE(picker->noPhotosLabel()->isHidden());
}

TEST(PickedPhotoBatch, HoldsAnswersByPositionWhateverTheirOrder) {
    using A = KVPickedPhotoBatch::Answer;
    // Red is 3 wide and blue 1 wide, so the widths alone tell below which picture landed where.
    const PlatformImage red(cv::Mat(2, 3, CV_8UC3, cv::Scalar(255, 0, 0)),
                            paperon::platform::ColorModel::RGB);
    const PlatformImage blue(cv::Mat(4, 1, CV_8UC3, cv::Scalar(0, 0, 255)),
                             paperon::platform::ColorModel::RGB);
    KVPickedPhotoBatch batch;
    // The steps share one batch and build on each other. The first accepted answer fixes the count
    // at 3; the refused ones and the cancelling one must leave no trace, or the later Waiting and
    // Complete would not come out as listed.
    struct Step {
        std::optional<PlatformImage> image;
        int counts;
        int index;
        A expected;
    } const steps[] = {
        {blue, 3, 2, A::Waiting},  // the last position first
        {red, 3, 2, A::Refused},   // answered before
        {red, 2, 0, A::Refused},   // another count
        {red, 3, 3, A::Refused},   // outside the count
        {red, 3, -1, A::Refused},
        {std::nullopt, 3, 1, A::Waiting},  // a hole
        {std::nullopt, 0, 0, A::Cancelled},
        {red, 3, 0, A::Complete},
        {red, 3, 0, A::Refused},  // nothing after completion
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.counts) + "/" + std::to_string(step.index));
        EXPECT_EQ(step.expected, batch.add(step.image, step.counts, step.index));
        // After each Waiting or Cancelled step the batch must not be complete, and after Complete
        // it must be. For Refused steps both sides are false, since a refusal can come before
        // completion or, as in the last step, after it.
        EXPECT_EQ(step.expected == A::Complete, batch.isComplete() && step.expected != A::Refused);
    }
    EXPECT_TRUE(batch.isComplete());
    EXPECT_EQ(3, batch.count());
    EXPECT_EQ(1, batch.nilCount());
    // slots() keeps the hole at index 1, while photos() closes it up: three slots but two photos,
    // still in position order.
    ASSERT_EQ(3u, batch.slots().size());
    EXPECT_FALSE(batch.slots()[1].has_value());
    auto photos = batch.photos();
    ASSERT_EQ(2u, photos.size());
    EXPECT_EQ(3, photos[0].width());  // red, position 0
    EXPECT_EQ(1, photos[1].width());  // blue, position 2

    batch.reset();
    EXPECT_EQ(0, batch.count());
    EXPECT_FALSE(batch.isComplete());
    EXPECT_EQ(A::Refused, batch.add(red, 10, 0));  // more than the picker allows
    // The refused count of 10 has not been kept, so a batch of 2 can start here. With both
    // positions empty it still completes, and allFailed tells it from a batch with pictures.
    EXPECT_EQ(A::Waiting, batch.add(std::nullopt, 2, 1));
    EXPECT_EQ(A::Complete, batch.add(std::nullopt, 2, 0));
    EXPECT_TRUE(batch.allFailed());
}

TEST(PhotoLibraryStandIn, ListsPicturesNewestFirstAndAnswersOnTheMainQueue) {
    // The queue works on this clock and the library on that queue, so they are declared in this
    // order and destroyed in reverse.
    paperon::platform::ManualClock clock;
    paperon::platform::MainQueue queue(clock);
    paperon::test::ScopedTempDir folder;
    auto now = fs::file_time_type::clock::now();
    // at() throws when no receipt photo was found, which ends the test instead of reading past an
    // empty list.
    const auto photo = receipts(1).at(0);
    // By name the pictures would run a, b, c, but by age they run a, c, b, so sorting by name
    // would fail. The text file is the newest and would come first if it were not left out.
    const struct {
        const char* name;
        int minutesOld;
    } files[] = {{"b.jpeg", 3}, {"a.JPG", 1}, {"c.png", 2}, {"notes.txt", 0}};
    for (const auto& f : files) {
        fs::copy_file(photo, folder.path() / f.name);
        fs::last_write_time(folder.path() / f.name, now - std::chrono::minutes(f.minutesOld));
    }
    // A folder with a picture's extension must not be listed either: five entries, three assets.
    fs::create_directory(folder.path() / "sub.jpg");

    PhotoLibrary library(folder.path().string(), queue);
    auto assets = library.fetchAssets();
    ASSERT_EQ(3u, assets.size());
    EXPECT_EQ("a.JPG", fs::path(assets[0].path).filename());
    EXPECT_EQ("c.png", fs::path(assets[1].path).filename());  // a JPEG named .png still decodes
    EXPECT_EQ("b.jpeg", fs::path(assets[2].path).filename());

    std::optional<PhotoLibrary::Data> data;
    bool answered = false;
    // The callback writes to locals by reference, so it has to run before the test returns; the
    // drain below sees to that.
    library.requestImageData(assets[0], [&](std::optional<PhotoLibrary::Data> d) {
        EXPECT_TRUE(queue.isMainThread());
        data = std::move(d);
        answered = true;
    });
    // Once the library is idle the data has been read and its answer is waiting in the queue, so
    // the check that follows does not depend on how fast the background work ran.
    library.waitUntilIdle();
    EXPECT_FALSE(answered);  // only when the main queue runs
    queue.drain();
    ASSERT_TRUE(answered && data);
    // The answer holds the file's own bytes, not re-encoded ones, so its size equals that of the
    // source photo.
    EXPECT_EQ(fs::file_size(photo), data->size());
    EXPECT_TRUE(samePixels(paperon::platform::imageWithData(*data),
                           PlatformImage::readFile(photo.string())));

    // Authorisation: configured, and asked only while not determined.
    EXPECT_EQ(PhotoAuthorizationStatus::Authorized, library.authorizationStatus());
    library.setAuthorizationStatus(PhotoAuthorizationStatus::NotDetermined);
    library.setAuthorizationAnswer(PhotoAuthorizationStatus::Denied);
    std::optional<PhotoAuthorizationStatus> status;
    // The configured answer reaches the callback and also becomes the library's status. Unlike the
    // image data, it is expected here without draining the main queue.
    library.requestAuthorization([&](PhotoAuthorizationStatus s) { status = s; });
    library.waitUntilIdle();
    EXPECT_EQ(PhotoAuthorizationStatus::Denied, status);
    EXPECT_EQ(PhotoAuthorizationStatus::Denied, library.authorizationStatus());
}

}  // namespace

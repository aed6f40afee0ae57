#pragma once

#include "output/MakerLinks.h"
#include "picture/PictureChoice.h"

#include <QFont>
#include <QImage>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quillfen {

class DrawingPanel;
class EditBox;
class KeyboardRules;
class LinkLabel;
class PictureSharing;

// The one window: seventeen controls at fixed pixel places, the selection
// handlers, and the window's own keyboard rules.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The client area that the layout was drawn for: the 680 x 360 outer window
    // less a 3-pixel fixed frame on each side and a 19-pixel caption bar.
    static constexpr QSize clientSize{674, 335};
    static constexpr QSize outerSize{680, 360};

    // The 12-pixel interface font that the layout was drawn for, every attribute
    // set, so that nothing of a desktop's font is merged into it.
    static QFont interfaceFont();

    // Builds every control, binds the handlers and runs onMainWindowCreated.
    // g_placement must exist.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the outer window goes, centred on a screen's whole geometry (taskbars
    // and panels included), in the same logical pixels as the geometry.
    static QPoint centredPosition(const QRect& screen);

    // Shows the window normal and active, with the focus on the first tab stop.
    void showAndFocus();

    // How many pictures have been composed, for checking when composition runs.
    int redrawCount() const { return m_redrawCount; }

    void onMainWindowCreated();
    void onBaiduChosen();
    void onGoogleChosen();
    void onDidYouMeanChosen();
    void onNotFoundChosen();
    void onQueryChanged();
    void onSuggestionsChanged();
    void onSaveClicked();
    void onSiteLinkReleased();
    void onMicroblogLinkReleased();

    // How the link labels hand an address to the browser; tests catch it here.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

private:
    void buildControls();
    void bindHandlers();
    void redrawPicture();
    // Clears the panel and gives it the template of the engine and style as background.
    void showTemplate(SearchEngine engine, PictureStyle style);
    // The picture the panel shows, composed at the given scale (the panel's own
    // when the scale is the panel's).
    QImage pictureAt(qreal scale) const;
    QImage pictureToShare() const;

    LinkLabel* const m_siteLink;
    QGroupBox* const m_styleBox;
    QRadioButton* const m_notFoundRadio;
    QRadioButton* const m_didYouMeanRadio;
    LinkLabel* const m_microblogLink;
    QPushButton* const m_saveButton;
    QGroupBox* const m_textBox;
    EditBox* const m_suggestionEdit;
    QLabel* const m_suggestionCaption;
    EditBox* const m_queryEdit;
    QLabel* const m_queryCaption;
    QGroupBox* const m_engineBox;
    QRadioButton* const m_googleRadio;
    QRadioButton* const m_baiduRadio;
    DrawingPanel* const m_panel;
    QLabel* const m_notes;
    KeyboardRules* m_keyboard = nullptr;
    PictureSharing* m_sharing = nullptr;
    UrlOpener m_openUrl = openWithDesktop;
    // The save dialog's file name (the control 通用对话框1): empty at start, then the
    // last confirmed path, proposed again by the next save.
    QString m_savePath;
    int m_redrawCount = 0;
};

} // namespace quillfen

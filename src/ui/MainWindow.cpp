#include "ui/MainWindow.h"

#include "app/SharedState.h"
#include "app/TemplateTexts.h"
#include "output/MakerLinks.h"
#include "output/PictureFormats.h"
#include "picture/Animation.h"
#include "picture/Composition.h"
#include "ui/Accessibility.h"
#include "ui/DrawingPanel.h"
#include "ui/EditBox.h"
#include "ui/KeyboardRules.h"
#include "ui/LinkLabel.h"
#include "ui/PictureSharing.h"
#include "ui/SaveConfirmation.h"
#include "ui/SaveDialog.h"
#include "ui/UndoHistoryLimit.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QtMath>
#include <algorithm>

namespace quillfen {

namespace {

template <typename Control>
Control* place(Control* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, width, height);
    return control;
}

EditBox* makeEditBox(QWidget* parent, const char* name, int x, int y, const QString& text) {
    auto* edit = place(new EditBox(parent), name, x, y, 180, 20);
    edit->setWholeText(text);
    edit->setCursorPosition(0);
    return edit;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent), m_siteLink(place(new LinkLabel(this), "Tamvek软件地址", 290, 302, 136, 14)),
      m_styleBox(
          place(new QGroupBox(QStringLiteral("生成类别"), this), "分组框1", 8, 144, 190, 74)),
      m_notFoundRadio(place(new QRadioButton(QStringLiteral("没有找到你搜索的XX"), m_styleBox),
                            "单选框_没有找到", 12, 48, 128, 14)),
      m_didYouMeanRadio(place(new QRadioButton(QStringLiteral("你要找的是不是XX"), m_styleBox),
                              "单选框_你要找的是不是", 12, 23, 120, 14)),
      m_microblogLink(place(new LinkLabel(this), "微博地址", 290, 278, 136, 14)),
      m_saveButton(place(new QPushButton(QStringLiteral("图片另存为"), this), "按钮_图片另存为",
                         559, 176, 100, 32)),
      m_textBox(
          place(new QGroupBox(QStringLiteral("文本"), this), "分组框_文本", 212, 144, 320, 98)),
      m_suggestionEdit(makeEditBox(m_textBox, "编辑框_下方词", 112, 61, templateSuggestions())),
      m_suggestionCaption(place(new QLabel(QStringLiteral("你要找的是不是:"), m_textBox),
                                "标签_下方词标题", 20, 63, 96, 14)),
      m_queryEdit(makeEditBox(m_textBox, "编辑框_搜索词", 112, 22, templateQuery())),
      m_queryCaption(
          place(new QLabel(QStringLiteral("搜索词:"), m_textBox), "标签1", 20, 24, 44, 14)),
      m_engineBox(place(new QGroupBox(QStringLiteral("搜索引擎"), this), "分组框_搜索引擎", 8, 232,
                        190, 90)),
      m_googleRadio(place(new QRadioButton(QStringLiteral("谷歌"), m_engineBox), "单选框_谷歌", 121,
                          44, 48, 14)),
      m_baiduRadio(place(new QRadioButton(QStringLiteral("百度"), m_engineBox), "单选框_百度", 20,
                         44, 48, 14)),
      m_panel(place(new DrawingPanel(this), "画板", 7, 8, DrawingSurface::panelSize.width(),
                    DrawingSurface::panelSize.height())),
      m_notes(place(new QLabel(this), "标签3", 216, 256, 240, 64)) {
    buildControls();
    bindHandlers();
    onMainWindowCreated();
}

MainWindow::~MainWindow() = default;

QPoint MainWindow::centredPosition(const QRect& screen) {
    // Integer division truncates toward zero, also for a screen smaller than the
    // window. The screen's origin keeps the window on that screen of a multi-screen
    // desktop; a taskbar or panel on it does not move the window.
    return screen.topLeft() + QPoint((screen.width() - outerSize.width()) / 2,
                                     (screen.height() - outerSize.height()) / 2);
}

QFont MainWindow::interfaceFont() {
    // The layout is fixed in pixels and drawn for a 12-pixel interface font whose
    // Latin letters are half as wide as its Chinese ones; the captions only fit
    // with such metrics. The Simplified Chinese family is named outright: left to
    // fontconfig, the captions take Japanese glyph forms in any other locale.
    QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setStretch(QFont::Unstretched);
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

void MainWindow::buildControls() {
    // The window's own font and text colours, not the application's: a desktop's
    // theme tool (qt6ct, KDE, GNOME's settings) sets its font and palette on the
    // application after start. Each control holds the font itself: under qt6ct 0.7
    // the controls inside the group boxes took the tool's font over the window's.
    setFont(interfaceFont());
    for (QWidget* const control : findChildren<QWidget*>())
        control->setFont(interfaceFont());
    QPalette colours = palette();
    for (const QPalette::ColorRole text :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(text, Qt::black);
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);

    setWindowTitle(QStringLiteral("Quillfen 1.1    BY：Tamvek"));
    // A fixed frame with minimise and close buttons only: no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(clientSize);

    m_siteLink->setText(linkLabelText(siteAddress()));
    m_microblogLink->setText(linkLabelText(microblogAddress()));

    // What a screen reader says: each control by its caption, the links by the
    // caption to their left, the picture by what it shows (set at every redraw).
    m_queryEdit->setAccessibleName(QStringLiteral("搜索词"));
    m_suggestionEdit->setAccessibleName(QStringLiteral("你要找的是不是"));
    m_microblogLink->setAccessibleName(QStringLiteral("Tamvek的微博"));
    m_microblogLink->setAccessibleDescription(microblogAddress().toString());
    m_siteLink->setAccessibleName(QStringLiteral("Tamvek软件"));
    m_siteLink->setAccessibleDescription(siteAddress().toString());
    m_panel->setAccessibleName(QStringLiteral("图片"));
    // Reached by Tab, so that its menu (copy, save as PNG) opens from the keyboard.
    m_panel->setFocusPolicy(Qt::TabFocus);
    m_saveButton->setAutoDefault(false);
    m_sharing = new PictureSharing(
        m_panel, [this] { return pictureToShare(); },
        [this] {
            return animatePicture(g_engine, g_style, m_queryEdit->wholeText(),
                                  m_suggestionEdit->wholeText(), 1, m_panel->surface().dpi());
        });

    // Five lines in 64 pixels, so that the third and fifth sit beside the two link
    // labels: a fixed 12-pixel line pitch instead of the font's taller natural one.
    const QString notes =
        QStringLiteral("QuillfenTamvek版，仅供娱乐！\r\n\r\nTamvek的微博：\r\n\r\n"
                       "Tamvek软件：");
    QString html;
    for (const QString& line : notes.split(QStringLiteral("\r\n")))
        html += QStringLiteral(
                    "<p style=\"margin:0; line-height:12px; -qt-line-height-type:fixed\">%1</p>")
                    .arg(line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped());
    m_notes->setTextFormat(Qt::RichText);
    m_notes->setText(html);
    m_notes->setAccessibleName(notes);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes->setWordWrap(true);
    // The link labels lie over the notes from x 290 on, but "Tamvek的微博：" runs past
    // that in a 12-pixel font: both links' texts start a space's width after the
    // longer caption, and the labels leave the captions uncovered (no background).
    const QFontMetrics metrics(m_notes->font());
    int captionEnd = 0;
    for (const QString& caption :
         {QStringLiteral("Tamvek的微博："), QStringLiteral("Tamvek软件：")})
        captionEnd = qMax(captionEnd, m_notes->x() + metrics.horizontalAdvance(caption) +
                                          metrics.horizontalAdvance(QLatin1Char(' ')));
    for (LinkLabel* const link : {m_microblogLink, m_siteLink})
        link->setContentsMargins(qMax(0, captionEnd - link->x()), 0, 0, 0);

    // The first control listed lies on top: raise them from the last to the first.
    const QList<QWidget*> templateOrder{
        m_siteLink,      m_notFoundRadio, m_didYouMeanRadio, m_styleBox,
        m_microblogLink, m_saveButton,    m_suggestionEdit,  m_suggestionCaption,
        m_queryEdit,     m_queryCaption,  m_textBox,         m_googleRadio,
        m_baiduRadio,    m_engineBox,     m_panel,           m_notes};
    for (auto it = templateOrder.crbegin(); it != templateOrder.crend(); ++it)
        (*it)->raise();

    // The template's seven tab stops, then the picture and the two links, which
    // the template leaves to the mouse.
    m_keyboard = new KeyboardRules(
        this,
        {m_baiduRadio, m_googleRadio, m_queryEdit, m_suggestionEdit, m_saveButton,
         m_didYouMeanRadio, m_notFoundRadio, m_panel, m_microblogLink, m_siteLink},
        {{m_baiduRadio, m_googleRadio}, {m_didYouMeanRadio, m_notFoundRadio}});
    m_keyboard->watch();
}

void MainWindow::bindHandlers() {
    // Bound only now, after every initial text is in place, so that building the
    // window runs no handler.
    connect(m_baiduRadio, &QRadioButton::clicked, this, &MainWindow::onBaiduChosen);
    connect(m_googleRadio, &QRadioButton::clicked, this, &MainWindow::onGoogleChosen);
    connect(m_didYouMeanRadio, &QRadioButton::clicked, this, &MainWindow::onDidYouMeanChosen);
    connect(m_notFoundRadio, &QRadioButton::clicked, this, &MainWindow::onNotFoundChosen);
    connect(m_queryEdit, &QLineEdit::textChanged, this, &MainWindow::onQueryChanged);
    connect(m_suggestionEdit, &QLineEdit::textChanged, this, &MainWindow::onSuggestionsChanged);
    new UndoHistoryLimit(m_queryEdit);
    new UndoHistoryLimit(m_suggestionEdit);
    connect(m_saveButton, &QPushButton::clicked, this, &MainWindow::onSaveClicked);
    connect(m_panel, &DrawingPanel::scaleChanged, this, &MainWindow::redrawPicture);
    connect(m_siteLink, &LinkLabel::activated, this, &MainWindow::onSiteLinkReleased);
    connect(m_microblogLink, &LinkLabel::activated, this, &MainWindow::onMicroblogLinkReleased);

    // Ctrl+C stays the edit boxes' own copy; the picture takes Shift as well.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            &MainWindow::onSaveClicked);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this),
            &QShortcut::activated, m_sharing, &PictureSharing::copyPicture);
}

void MainWindow::showAndFocus() {
    show();
    // Without a window manager nothing activates a new window for us.
    activateWindow();
    m_baiduRadio->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onMainWindowCreated() {
    fillPlacementTable();
    g_style = PictureStyle::DidYouMean;
    m_didYouMeanRadio->setChecked(true);
    m_baiduRadio->setChecked(true);
    onBaiduChosen();
}

// The engine handlers set the new background before they change the engine; the
// style handlers change the style before they set it. Either way the background is
// the template of the new combination by the time the picture is composed.
void MainWindow::onBaiduChosen() {
    showTemplate(SearchEngine::Baidu, g_style);
    g_engine = SearchEngine::Baidu;
    redrawPicture();
}

void MainWindow::onGoogleChosen() {
    showTemplate(SearchEngine::Google, g_style);
    g_engine = SearchEngine::Google;
    redrawPicture();
}

void MainWindow::onDidYouMeanChosen() {
    m_suggestionEdit->show();
    m_suggestionCaption->show();
    g_style = PictureStyle::DidYouMean;
    showTemplate(g_engine, g_style);
    redrawPicture();
}

void MainWindow::onNotFoundChosen() {
    m_suggestionEdit->hide();
    m_suggestionCaption->hide();
    g_style = PictureStyle::NoResults;
    showTemplate(g_engine, g_style);
    redrawPicture();
}

void MainWindow::showTemplate(SearchEngine engine, PictureStyle style) {
    DrawingSurface& surface = m_panel->surface();
    surface.clear();
    setPictureTemplate(surface, engine, style);
}

void MainWindow::onQueryChanged() {
    redrawPicture();
}

void MainWindow::onSuggestionsChanged() {
    redrawPicture();
}

void MainWindow::onSaveClicked() {
    const std::optional<QString> path = askSavePath(this, pictureSaveSettings(), m_savePath);
    if (!path)
        return;
    m_savePath = *path;
    // Taken after the dialog has closed; input was blocked meanwhile, so this is
    // the picture that was there when the button was pressed. Always the exact
    // bitmap, whatever the name ends in (the dialog's only filter is "*.jpg"):
    // viewers and chat programs go by a file's content, and a lossless file keeps
    // the thin red text exactly as the panel shows it. On a scaled screen the panel
    // draws at more pixels; the file keeps the picture's own 659 x 127 all the same.
    const QByteArray snapshot = encodePicture(pictureAt(1), PictureFormat::Bmp);
    // A failure shows no message box, only its line on standard error; the path
    // stays proposed for the next try.
    savePicture(*path, snapshot);
}

void MainWindow::onSiteLinkReleased() {
    // Whether a browser came up is not our concern: the program goes on either way.
    openWebAddress(siteAddress(), m_openUrl);
}

void MainWindow::onMicroblogLinkReleased() {
    openWebAddress(microblogAddress(), m_openUrl);
}

QImage MainWindow::pictureAt(qreal scale) const {
    const DrawingSurface& surface = m_panel->surface();
    if (qFuzzyCompare(scale, surface.scale()))
        return surface.picture();
    return drawPicture(g_engine, g_style, m_queryEdit->wholeText(), m_suggestionEdit->wholeText(),
                       scale, surface.dpi());
}

QImage MainWindow::pictureToShare() const {
    // Chats and documents show a shared picture at its own pixel size: on a scaled
    // screen it goes at a whole scale of at least 2, so it stays sharp there too.
    const qreal screenScale = m_panel->devicePixelRatioF();
    return pictureAt(screenScale > 1 ? std::max(2, qCeil(screenScale - 1e-6)) : 1);
}

void MainWindow::redrawPicture() {
    const QString query = m_queryEdit->wholeText();
    const QString suggestions = m_suggestionEdit->wholeText();
    composePicture(m_panel->surface(), g_engine, g_style, g_placement->at(g_style, g_engine), query,
                   suggestions);
    m_panel->setAccessibleDescription(describePicture(g_engine, g_style, query, suggestions));
    ++m_redrawCount;
}

} // namespace quillfen

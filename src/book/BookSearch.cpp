// Search in a book window: the search field and its results above the memo tree, the marks
// of the matches in the memo page, and finding within the shown memo.
#include "BookSearch.h"

#include "BookFrm.h"
#include "Browser.h"
#include "LangUtils.h"
#include "MessageBoxes.h"
#include "SearchScripts.h"
#include "TreePage.h"
#include "Utils.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

namespace {

// The text with the span marked by an element (given as its start and end tags).
QString MarkedHtml(const QString& text, const TSearchSpan& span, const QString& open,
                   const QString& close) {
    // An invalid span or one running past the end leaves the text unmarked: for "abc" with start 2
    // and length 2, 4 > 3, so only the escaped text returns. Each piece is escaped on its own so
    // that the span's offsets count characters of the unescaped text.
    if (!span.IsValid() || span.Start + span.Length > text.size())
        return EscapeHtml(text);
    return EscapeHtml(text.left(span.Start)) + open +
           EscapeHtml(text.mid(span.Start, span.Length)) + close +
           EscapeHtml(text.mid(span.Start + span.Length));
}

// A found memo in two lines: its name (the match marked) and path, then the snippet with the
// match in bold.
class TSearchResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the item's background, focus and selection with the text left out, then
    // lays out the HtmlRole markup as a rich-text document shifted to the item's corner and
    // clipped to its rectangle.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Without this the style would also draw the plain DisplayRole name under the HTML.
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(3);
        // With no wrapping, the name-and-path line and the snippet line each stay one line; longer
        // text is cut by the clip instead of pushing a third line past the fixed row height.
        QTextOption noWrap;
        noWrap.setWrapMode(QTextOption::NoWrap);
        doc.setDefaultTextOption(noWrap);
        doc.setHtml(index.data(TSearchResultsModel::HtmlRole).toString());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        // Only the default text colour follows the selection; the gray path keeps its inline
        // colour.
        if (opt.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        painter->save();
        painter->translate(opt.rect.topLeft());
        context.clip = QRectF(0, 0, opt.rect.width(), opt.rect.height());
        painter->setClipRect(context.clip);
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }

    // Two line spacings plus 8 pixels (the document margin of 3 on each side, with a little
    // slack), so a line spacing of 16 gives 40 pixels; the width is nominal. With uniform item
    // sizes the view can take one row's hint for all rows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(200, option.fontMetrics.lineSpacing() * 2 + 8);
    }
};

} // namespace

// ---- Results ----------------------------------------------------------------------------

int TSearchResultsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(FRows.size());
}

QVariant TSearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(FRows.size()))
        return {};
    // The bounds check above keeps this index inside FRows.
    const TRow& r = FRows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.Hit.Name;
    case Qt::ToolTipRole:
        // The path goes in front of the name only for memos below the top level; a top-level memo
        // has an empty path.
        return r.Path.isEmpty() ? r.Hit.Name + QLatin1Char('\n') + r.Hit.Snippet.Text
                                : r.Path + QStringLiteral(" / ") + r.Hit.Name + QLatin1Char('\n') +
                                      r.Hit.Snippet.Text;
    case IdRole:
        return r.Hit.Id;
    case HtmlRole: {
        // Two lines to match the delegate's height: the bold name with its match underlined and
        // the gray path, then the snippet with its match in bold.
        QString html =
            QStringLiteral("<b>") +
            MarkedHtml(r.Hit.Name, r.Hit.NameMatch, QStringLiteral("<u>"), QStringLiteral("</u>")) +
            QStringLiteral("</b>");
        if (!r.Path.isEmpty())
            html += QStringLiteral(" <span style=\"color:gray\">") + EscapeHtml(r.Path) +
                    QStringLiteral("</span>");
        return html + QStringLiteral("<br>") +
               MarkedHtml(r.Hit.Snippet.Text, r.Hit.Snippet.Match, QStringLiteral("<b>"),
                          QStringLiteral("</b>"));
    }
    default:
        return {};
    }
}

void TSearchResultsModel::Clear() {
    // A reset rather than a row removal, because every row goes at once.
    beginResetModel();
    FRows.clear();
    endResetModel();
}

void TSearchResultsModel::Append(std::vector<TRow> rows) {
    // Nothing is announced for an empty batch, since an insert range whose last row comes before
    // its first is invalid. With 3 rows held and 2 appended, rows 3 to 4 are announced.
    if (rows.empty())
        return;
    beginInsertRows({}, int(FRows.size()), int(FRows.size() + rows.size()) - 1);
    for (TRow& r : rows)
        FRows.push_back(std::move(r));
    endInsertRows();
}

// ---- Controls ---------------------------------------------------------------------------

TBookSearch::TBookSearch(TBookForm* form) : QObject(form), FForm(form) {
    // Tree side: the field, the count, and the found memos above the tree.
    auto* treeSide = qobject_cast<QVBoxLayout*>(form->Panel1->layout());
    SearchEdit = new QLineEdit(form->Panel1);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    // The field stays disabled until BookOpened has made the worker.
    SearchEdit->setEnabled(false);
    SearchEdit->installEventFilter(this);
    SearchCount = new QLabel(form->Panel1);
    SearchCount->setObjectName(QStringLiteral("SearchCount"));
    SearchCount->setContentsMargins(4, 1, 4, 1);
    // The count and the list show only while the query is not empty.
    SearchCount->hide();
    SearchSplitter = new QSplitter(Qt::Vertical, form->Panel1);
    SearchSplitter->setObjectName(QStringLiteral("SearchSplitter"));
    SearchSplitter->setChildrenCollapsible(false);
    SearchList = new QListView(SearchSplitter);
    SearchList->setObjectName(QStringLiteral("SearchList"));
    Results = new TSearchResultsModel(this);
    SearchList->setModel(Results);
    SearchList->setItemDelegate(new TSearchResultDelegate(SearchList));
    SearchList->setUniformItemSizes(true);
    SearchList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SearchList->installEventFilter(this);
    SearchList->hide();
    // The memo tree moves from the tree side's layout into the splitter under the found memos, so
    // the two share the height 2 to 3.
    treeSide->removeWidget(form->TreeCEF);
    SearchSplitter->addWidget(SearchList);
    SearchSplitter->addWidget(form->TreeCEF);
    SearchSplitter->setStretchFactor(0, 2);
    SearchSplitter->setStretchFactor(1, 3);
    // The field and the count go in right after the layout's first widget; the splitter goes last
    // with stretch 1 and fills the rest.
    treeSide->insertWidget(1, SearchEdit);
    treeSide->insertWidget(2, SearchCount);
    treeSide->addWidget(SearchSplitter, 1);

    connect(SearchEdit, &QLineEdit::textChanged, this, &TBookSearch::SearchEditChanged);
    // Enter in the field takes the first found memo, if there is one.
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] {
        if (Results->rowCount() > 0) {
            SearchList->setCurrentIndex(Results->index(0));
            ChooseResult(0);
        }
    });
    connect(SearchList, &QListView::clicked, this,
            [this](const QModelIndex& index) { ChooseResult(index.row()); });
    connect(SearchList, &QListView::activated, this,
            [this](const QModelIndex& index) { ChooseResult(index.row()); });

    // Memo toolbar: finding within the shown memo.
    QToolBar* bar = form->TextToolBar2;
    bar->addSeparator();
    FindEdit = new QLineEdit(bar);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setMaximumWidth(180);
    FindEdit->installEventFilter(this);
    bar->addWidget(FindEdit);
    FindCount = new QLabel(bar);
    FindCount->setObjectName(QStringLiteral("FindCount"));
    FindCount->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(FindCount);
    // Each button is auto-raised, 31 by 30 pixels, with an icon from the style's standard set.
    auto addButton = [bar](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setIcon(bar->style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setFixedSize(31, 30);
        bar->addWidget(b);
        return b;
    };
    FindPreviousBtn = addButton("FindPreviousBtn", QStyle::SP_ArrowUp);
    FindNextBtn = addButton("FindNextBtn", QStyle::SP_ArrowDown);
    // Every change to the find field searches again, forward.
    connect(FindEdit, &QLineEdit::textChanged, this, [this] { FindText(false); });
    FindRetryTimer = new QTimer(this);
    // A single 250 ms shot that FindAnswered starts at most once per find.
    FindRetryTimer->setSingleShot(true);
    FindRetryTimer->setInterval(250);
    connect(FindRetryTimer, &QTimer::timeout, this, &TBookSearch::RetryFind);
    connect(FindPreviousBtn, &QToolButton::clicked, this, [this] { StepMatch(-1); });
    connect(FindNextBtn, &QToolButton::clicked, this, [this] { StepMatch(1); });

    // Ctrl+F goes to the field of the side that has the focus; F3 steps through matches.
    auto* findKey = new QShortcut(QKeySequence::Find, form);
    // The shortcuts work only while the focus is inside this book window.
    findKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findKey, &QShortcut::activated, this, [this] {
        const QWidget* focus = QApplication::focusWidget();
        // The memo side has the focus when it is in the find field, the memo browser or either
        // memo toolbar; only then, and while the memo panel shows, does Ctrl+F go to the find
        // field. Otherwise it goes to the search field with its text selected, so that typing
        // replaces it.
        const bool inMemo = focus && (focus == FindEdit || FForm->TextCEF->isAncestorOf(focus) ||
                                      FForm->TextToolBar->isAncestorOf(focus) ||
                                      FForm->TextToolBar2->isAncestorOf(focus));
        if (inMemo && FForm->Panel2->isVisible()) {
            FocusFind();
        } else {
            SearchEdit->setFocus();
            SearchEdit->selectAll();
        }
    });
    auto* nextKey = new QShortcut(QKeySequence(Qt::Key_F3), form);
    nextKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(nextKey, &QShortcut::activated, this, [this] { StepMatch(1); });
    auto* previousKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), form);
    previousKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previousKey, &QShortcut::activated, this, [this] { StepMatch(-1); });

    // The memo page reports its marks as JavaScript dialog texts, which PageMessage reads.
    connect(form->TextChromium, &TChromium::JsDialogDelivered, this, &TBookSearch::PageMessage);
    SetLanguage();
}

TBookSearch::~TBookSearch() {
    // Joins the thread; what it still posts finds this object gone and is dropped.
    FWorker.reset();
}

void TBookSearch::SetLanguage() {
    const TLanguageTexts& t = CurrentLanguage;
    SearchEdit->setPlaceholderText(t.SearchMemos);
    SearchEdit->setToolTip(t.SearchMemos + QStringLiteral(" (Ctrl+F)"));
    SearchEdit->setAccessibleName(t.SearchMemos);
    SearchList->setAccessibleName(t.SearchResults);
    FindEdit->setPlaceholderText(t.FindInMemo);
    FindEdit->setToolTip(t.FindInMemo + QStringLiteral(" (Ctrl+F)"));
    FindEdit->setAccessibleName(t.FindInMemo);
    FindPreviousBtn->setToolTip(t.PreviousMatch + QStringLiteral(" (Shift+F3)"));
    FindNextBtn->setToolTip(t.NextMatch + QStringLiteral(" (F3)"));
    UpdateCount();
    // An empty FindCount means no find has answered yet; otherwise the engine is asked again so
    // the count is rebuilt with the new language's text.
    if (!FindCount->text().isEmpty())
        FindText(false);
}

bool TBookSearch::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are looked at; a key handled below returns true and goes no further.
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == SearchEdit) {
        if (key->key() == Qt::Key_Escape) {
            SearchEscape();
            return true;
        }
        // Down moves into the list at its first row, and only when there are results.
        if (key->key() == Qt::Key_Down && Results->rowCount() > 0) {
            SearchList->setFocus();
            SearchList->setCurrentIndex(Results->index(0));
            return true;
        }
    } else if (watched == SearchList) {
        if (key->key() == Qt::Key_Escape) {
            SearchEscape();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            SearchList->currentIndex().isValid()) {
            ChooseResult(SearchList->currentIndex().row());
            return true;
        }
    } else if (watched == FindEdit) {
        if (key->key() == Qt::Key_Escape) {
            FindEscape();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter searches backward.
            FindText(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- Searching --------------------------------------------------------------------------

void TBookSearch::BookOpened(const QString& password) {
    // The worker calls OnHits and OnFinished from its own thread. Each callback posts a queued
    // call to this object's thread, and the QPointer is checked when the call runs, because the
    // window may be gone by then.
    FWorker = std::make_unique<TSearchWorker>(FForm->BookFileName, password);
    QPointer<TBookSearch> self(this);
    FWorker->OnHits = [self](quint64 search, std::vector<TSearchHit> hits) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, search, hits = std::move(hits)]() mutable {
                if (self)
                    self->HitsArrived(search, std::move(hits));
            },
            Qt::QueuedConnection);
    };
    FWorker->OnFinished = [self](quint64 search, qint64 count, QString error) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, search, count, error] {
                if (self)
                    self->SearchEnded(search, count, error);
            },
            Qt::QueuedConnection);
    };
    SearchEdit->setEnabled(true);
}

void TBookSearch::SearchEditChanged(const QString& text) {
    // Every keystroke starts anew; the worker drops the search in progress.
    ++FSearch;
    FQuery = ParseSearchQuery(text);
    Results->Clear();
    FFound = 0;
    const bool active = !FQuery.IsEmpty();
    SearchList->setVisible(active);
    SearchCount->setVisible(active);
    // The trailing ellipsis shows only while a non-empty query runs on an existing worker.
    FSearching = active && FWorker;
    if (FWorker)
        FWorker->Start(FSearch, FQuery);
    UpdateCount();
    // The shown memo is marked again with the new terms, without scrolling.
    ShowMarks(false);
}

void TBookSearch::SearchEscape() {
    // Clearing runs SearchEditChanged, which empties and hides the list before the focus moves to
    // the tree.
    SearchEdit->clear();
    if (QWebEngineView* view = FForm->TreeChromium->View())
        view->setFocus();
}

void TBookSearch::HitsArrived(quint64 search, std::vector<TSearchHit> hits) {
    // A report from an older search is dropped.
    if (search != FSearch)
        return;
    std::vector<TSearchResultsModel::TRow> rows;
    rows.reserve(hits.size());
    for (TSearchHit& hit : hits) {
        TSearchResultsModel::TRow row;
        // A memo the tree does not show (a damaged book) cannot be chosen.
        if (!TreePath(hit.Id, row.Path))
            continue;
        row.Hit = std::move(hit);
        rows.push_back(std::move(row));
    }
    // FFound counts only the rows kept, so hits the tree cannot show are not counted.
    FFound += qint64(rows.size());
    Results->Append(std::move(rows));
    UpdateCount();
}

void TBookSearch::SearchEnded(quint64 search, qint64, const QString& error) {
    if (search != FSearch)
        return;
    // SearchCount and SearchFinished report FFound, the number of memos listed.
    FSearching = false;
    UpdateCount();
    emit SearchFinished(FFound);
    if (!error.isEmpty())
        ShowErrorMessage(FForm, error);
}

void TBookSearch::UpdateCount() {
    // For example "<SearchResults>: 12 …" while the search runs, and without the ellipsis once it
    // has ended.
    SearchCount->setText(CurrentLanguage.SearchResults + QStringLiteral(": ") +
                         QString::number(FFound) +
                         (FSearching ? QStringLiteral(" \u2026") : QString()));
}

bool TBookSearch::TreePath(qint64 id, QString& path) const {
    const TMemoTree* tree = FForm->Tree.get();
    const TMemoTree::TNode* node = tree ? tree->Node(id) : nullptr;
    if (!node)
        return false;
    // Walks up from the memo's parent to the top level (Pid 0), putting each name in front. A memo
    // under B, which is under A, gets "A / B"; a top-level memo gets an empty path and still true.
    QStringList names;
    qint64 parent = node->Pid;
    for (qint64 depth = 0; parent != 0; ++depth) {
        const TMemoTree::TNode* p = tree->Node(parent);
        // A missing parent fails the walk. A depth beyond the node count can only come from a loop
        // of parents, so that fails it too.
        if (!p || depth > tree->Count())
            return false;
        names.prepend(p->Name);
        parent = p->Pid;
    }
    path = names.join(QStringLiteral(" / "));
    return true;
}

void TBookSearch::ChooseResult(int row) {
    // Out-of-range rows and a tree not yet loaded choose nothing.
    if (row < 0 || row >= Results->rowCount() || !FForm->Tree)
        return;
    const qint64 id = Results->Row(row).Hit.Id;
    const TMemoTree::TNode* node = FForm->Tree->Node(id);
    if (!node)
        return;
    // The memo is already shown and selected, so no page will load to mark its matches; they are
    // marked here and scrolled to.
    if (id == FForm->FShownMemo && FForm->CurrentMemo() == id) {
        ShowMarks(true);
        return;
    }
    // Through the tree page's own selection, so the memo is shown (and a pending edit stored
    // first) as for any click in the tree; its page marks the matches when it has loaded.
    std::vector<qint64> ancestors;
    // Collects the ancestors nearest first, at most one more than the node count so a loop of
    // parents ends. A missing node ends the walk.
    for (qint64 p = node->Pid; p != 0 && ancestors.size() <= size_t(FForm->Tree->Count());) {
        ancestors.push_back(p);
        const TMemoTree::TNode* n = FForm->Tree->Node(p);
        p = n ? n->Pid : 0;
    }
    // Opened outermost first, so that each node is expanded before its child is.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        FForm->RunTreeScript(ScriptOpenNode(*it));
    // The selection the page reports goes to TreeSelect, which shows the memo.
    FForm->RunTreeScript(ScriptDeselectAll());
    FForm->RunTreeScript(ScriptSelectNode(id));
    FForm->RunTreeScript(ScriptScrollIntoView(id));
}

// ---- Marks in the memo page ---------------------------------------------------------------

void TBookSearch::PageLoaded() {
    // A new page has neither the old marks nor the old find matches, so their counts are reset.
    FMarkCount = 0;
    FCurrentMark = 0;
    FindCount->clear();
    // Marks are set, and the page scrolled to the first, only when there is a query.
    if (!FQuery.IsEmpty())
        ShowMarks(true);
}

void TBookSearch::ShowMarks(bool reveal) {
    // Before the memo browser is initialized nothing is marked; PageLoaded marks once the page has
    // loaded.
    if (FForm->TextChromium->Initialized())
        FForm->TextChromium->ExecuteJavaScript(ScriptMarkMatches(FQuery.Terms, reveal));
}

void TBookSearch::PageMessage(const QString& text) {
    if (text.startsWith(QLatin1String("search_marks:"))) {
        // The 13 characters are the prefix "search_marks:". For "search_marks:5" the count is 5
        // and the current mark is 1; a text that is no number gives 0 and no current mark.
        FMarkCount = text.mid(13).toInt();
        FCurrentMark = FMarkCount > 0 ? 1 : 0;
        emit MarksShown(FMarkCount);
    } else if (text.startsWith(QLatin1String("search_mark:"))) {
        // The 12 characters are the prefix "search_mark:". "search_mark:2/5" sets mark 2 of 5; any
        // other shape changes nothing, and MarksShown is not emitted.
        const QStringList v = text.mid(12).split(QLatin1Char('/'));
        if (v.size() == 2) {
            FCurrentMark = v[0].toInt();
            FMarkCount = v[1].toInt();
        }
    }
}

void TBookSearch::StepMatch(int step) {
    // Text in the find field takes precedence over the search's marks; with neither, stepping does
    // nothing.
    if (!FindEdit->text().isEmpty())
        FindText(step < 0);
    else if (FMarkCount > 0)
        FForm->TextChromium->ExecuteJavaScript(ScriptStepMark(step));
}

// ---- Find within the memo -----------------------------------------------------------------

void TBookSearch::FindText(bool backward) {
    QWebEnginePage* page = FForm->TextChromium->Page();
    if (!page)
        return;
    const QString text = FindEdit->text();
    if (text.isEmpty()) {
        FindRetryTimer->stop();
        // An empty find clears the engine's find highlighting; the pending retry and the count go
        // with it.
        page->findText(QString());
        FindCount->clear();
        return;
    }
    // The answer comes as the page's signal (the callback form is not called by every engine
    // version); a page is connected once.
    if (FFindPage != page) {
        // FFindPage is a QPointer, so a page that replaces a deleted one is connected anew.
        FFindPage = page;
        connect(page, &QWebEnginePage::findTextFinished, this,
                [this](const QWebEngineFindTextResult& result) { FindAnswered(result); });
    }
    // Each new find may be retried once.
    FFindRetried = false;
    FindRetryTimer->stop();
    page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

void TBookSearch::FindAnswered(const QWebEngineFindTextResult& result) {
    // Answers while the field is empty are ignored, as is the answer to the find that RetryFind
    // gives up.
    if (FindEdit->text().isEmpty() || FFindRetrying)
        return;
    // The engine may answer the first find on a page with nothing found and drop the real
    // answer; asking again a moment later gets it (also when there is none). A real answer
    // that comes meanwhile makes the second question unnecessary.
    if (result.numberOfMatches() == 0 && !FFindRetried) {
        // Only the first empty answer of a find is retried; a second empty answer is taken as the
        // real one.
        FFindRetried = true;
        FindRetryTimer->start();
        return;
    }
    // A real answer cancels a retry still waiting.
    FindRetryTimer->stop();
    FindCount->setText(
        CurrentLanguage.FindMatches.arg(result.activeMatch()).arg(result.numberOfMatches()));
    emit FindFinished(result.activeMatch(), result.numberOfMatches());
}

void TBookSearch::RetryFind() {
    QWebEnginePage* page = FForm->TextChromium->Page();
    // Runs on the timer; the field may have been emptied meanwhile.
    if (!page || FindEdit->text().isEmpty())
        return;
    // Starting a find gives up the one in progress, which the engine reports as nothing found.
    FFindRetrying = true;
    // The retry always searches forward, with no flags.
    page->findText(FindEdit->text());
    FFindRetrying = false;
}

void TBookSearch::FindEscape() {
    // Clearing runs FindText, which clears the highlighting and the count before the focus goes
    // back to the memo.
    FindEdit->clear();
    if (QWebEngineView* view = FForm->TextChromium->View())
        view->setFocus();
}

void TBookSearch::FocusFind() {
    // Selecting the whole text lets the next typed text replace the last find.
    FindEdit->setFocus();
    FindEdit->selectAll();
}

#pragma once

#include "MemoScan.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QSplitter;
class QTimer;
class QWebEngineFindTextResult;
class QToolButton;
class TBookForm;

// The found memos of a search, in the order they were found.
class TSearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct TRow {
        TSearchHit Hit;
        QString Path; // the names of the memo's parents, outermost first
    };
    enum TRole { IdRole = Qt::UserRole + 1, HtmlRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void Clear();
    void Append(std::vector<TRow> rows);
    const TRow& Row(int row) const { return FRows[size_t(row)]; }

private:
    std::vector<TRow> FRows;
};

// Search in a book window: the search field above the memo tree with the list of found memos,
// the marks of the search's matches in the memo page with F3 and Shift+F3, and finding within
// the shown memo with the browser's own find. The search itself runs on a TSearchWorker.
class TBookSearch : public QObject {
    Q_OBJECT
public:
    // Builds its controls into the form's tree side and memo toolbar.
    explicit TBookSearch(TBookForm* form);
    ~TBookSearch() override;

    QLineEdit* SearchEdit = nullptr;
    QLabel* SearchCount = nullptr;
    QListView* SearchList = nullptr;
    QSplitter* SearchSplitter = nullptr; // the found memos above the tree
    TSearchResultsModel* Results = nullptr;
    QLineEdit* FindEdit = nullptr;
    QLabel* FindCount = nullptr;
    QToolButton* FindPreviousBtn = nullptr;
    QToolButton* FindNextBtn = nullptr;
    QTimer* FindRetryTimer = nullptr; // asks the engine once more after a first empty answer

    void SetLanguage();
    // The book is open: the worker opens its own connection with the password (which it
    // keeps only until its connection is keyed).
    void BookOpened(const QString& password);
    // The memo page has loaded (after the mark layer was set up): marks the current
    // search's matches in it.
    void PageLoaded();
    // Shows a found memo: selects it in the tree page, which shows it as any selection does.
    void ChooseResult(int row);
    // Steps to the next (1) or previous (-1) match: of the find within the memo when its field
    // holds text, else of the search's marks.
    void StepMatch(int step);

    // Whether a search is running.
    bool Searching() const { return FSearching; }
    // The marks in the memo page as it last reported them: count and current (from 1).
    int MarkCount() const { return FMarkCount; }
    int CurrentMark() const { return FCurrentMark; }

signals:
    // A search has ended (found: the number of memos found).
    void SearchFinished(qint64 found);
    // The memo page has reported its marks.
    void MarksShown(int count);
    // The browser's find within the memo has answered.
    void FindFinished(int active, int count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SearchEditChanged(const QString& text);
    void SearchEscape();
    void HitsArrived(quint64 search, std::vector<TSearchHit> hits);
    void SearchEnded(quint64 search, qint64 count, const QString& error);
    void UpdateCount();
    // Marks the query's matches in the memo page; reveal: scrolls to the first.
    void ShowMarks(bool reveal);
    void PageMessage(const QString& text);
    void FindText(bool backward);
    void FindAnswered(const QWebEngineFindTextResult& result);
    void RetryFind();
    void FindEscape();
    void FocusFind();
    // The tree path of a memo shown in the tree; false for a memo the tree does not show.
    bool TreePath(qint64 id, QString& path) const;

    TBookForm* FForm;
    QPointer<QWebEnginePage> FFindPage; // the page whose find answers are connected
    bool FFindRetried = false;
    bool FFindRetrying = false;
    std::unique_ptr<TSearchWorker> FWorker;
    quint64 FSearch = 0; // number of the newest search
    TSearchQuery FQuery;
    bool FSearching = false;
    qint64 FFound = 0;
    int FMarkCount = 0;
    int FCurrentMark = 0;
};

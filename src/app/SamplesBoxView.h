#pragma once
// The samples list `SamplesBox`: a table of the 999 slots with grid lines and
// whole-row single selection, whose rows are tinted by a mark that is worked
// out while the row is painted (so it follows the files on disk).
#include <QColor>
#include <QTableView>

#include <functional>
#include <unordered_map>

class SamplesBoxView : public QTableView {
    Q_OBJECT
public:
    // Gives the background of a row by its 0-based row number: an invalid
    // colour keeps the list's normal background.
    using RowMarkProvider = std::function<QColor(int row)>;

    explicit SamplesBoxView(QWidget* parent = nullptr);

    void setRowMarkProvider(RowMarkProvider provider) { markProvider_ = std::move(provider); }
    // The row's mark; while a paint is under way each row is asked for once,
    // however many of its cells are drawn.
    QColor rowMark(int row) const;
    // The 0-based row when exactly one row is selected, else -1.
    int selectedRow() const;
    // How many times the mark provider has been asked, for checks that the
    // marks are only worked out for rows being painted.
    long long markQueries() const { return markQueries_; }

    void setModel(QAbstractItemModel* model) override;

signals:
    // A double-click anywhere on the list, after the click has selected its row.
    void listDoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void keepColumnMinimum(int column, int oldSize, int newSize);

    RowMarkProvider markProvider_;
    bool painting_ = false;
    mutable std::unordered_map<int, QColor> paintMarks_;
    mutable long long markQueries_ = 0;
};

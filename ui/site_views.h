#pragma once
// Pieces the site dialogs share: buttons that Enter never presses, a table view set up for
// long lists, text with its changed letters marked in the palette's highlight colours, and
// copying the rows a view has selected.
#include <QStyledItemDelegate>

class QAbstractItemView;
class QAction;
class QPushButton;
class QTreeView;
class QWidget;

namespace nimbrel {

// The runs an item's text has marked, as start and length pairs (a QList<int>).
constexpr int kMarkedRunsRole = Qt::UserRole + 1;
// What the view sorts a column by, where it is not the text shown.
constexpr int kSortRole = Qt::UserRole + 2;

// A button that Enter in another control never presses.
QPushButton* plainButton(const QString& text, QWidget* parent);

// A list of rows and columns: sortable by its header, whole rows selected, no editing,
// rows of one height (so that thousands scroll at once).
QTreeView* tableView(QWidget* parent);

// The size a dialog opens at: `wanted` in the screen's units, less where the screen is
// smaller.
QSize sizeOnScreen(QWidget* dialog, QSize wanted);

// The rows `view` has selected, in the order shown, one a line, their columns separated
// by tabs; empty when none is.
QString selectedRowsText(const QAbstractItemView* view);

// Ctrl+C in `view` puts selectedRowsText() on the clipboard. Returns the action.
QAction* addCopyShortcut(QAbstractItemView* view);

// Paints an item's text with the runs of kMarkedRunsRole in the palette's highlight
// colours (the other way round in a selected row), the rest as usual.
class MarkedTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace nimbrel

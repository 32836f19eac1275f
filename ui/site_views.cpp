#include "ui/site_views.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace nimbrel {

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QTreeView* tableView(QWidget* parent)
{
    auto* view = new QTreeView(parent);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTextElideMode(Qt::ElideMiddle);
    view->header()->setStretchLastSection(true);
    view->header()->setSectionsMovable(false);
    return view;
}

QSize sizeOnScreen(QWidget* dialog, QSize wanted)
{
    QScreen* screen = dialog->parentWidget() ? dialog->parentWidget()->screen() : dialog->screen();
    if (!screen)
        return wanted;
    const QRect area = screen->availableGeometry();
    return wanted.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10))
        .expandedTo(dialog->minimumSizeHint());
}

QString selectedRowsText(const QAbstractItemView* view)
{
    QModelIndexList rows = view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    const QAbstractItemModel* model = view->model();
    for (const QModelIndex& row : rows) {
        for (int column = 0; column < model->columnCount(); ++column)
            text += (column ? "\t" : "") +
                    model->index(row.row(), column).data().toString();
        text += '\n';
    }
    return text;
}

QAction* addCopyShortcut(QAbstractItemView* view)
{
    auto* copy = new QAction(view);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, view, [view] {
        const QString text = selectedRowsText(view);
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
    view->addAction(copy);
    return copy;
}

void MarkedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const QList<int> runs = index.data(kMarkedRunsRole).value<QList<int>>();
    if (runs.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's background, selection and focus as the style draws them, then the text.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget)
                           .adjusted(margin, 0, -margin, 0);
    const bool selected = item.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (item.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
    const QPalette& palette = item.palette;
    const QColor plain = palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor markBack = palette.color(group, selected ? QPalette::Base : QPalette::Highlight);
    const QColor markText = palette.color(group, selected ? QPalette::Text : QPalette::HighlightedText);

    painter->save();
    painter->setClipRect(area);
    painter->setFont(item.font);
    const QFontMetrics metrics(item.font);
    int x = area.left();
    int done = 0;
    auto draw = [&](int from, int length, bool marked) {
        if (length <= 0 || x > area.right())
            return;
        const QString part = text.mid(from, length);
        const int width = metrics.horizontalAdvance(part);
        const QRect box(x, area.top(), width, area.height());
        if (marked)
            painter->fillRect(box, markBack);
        painter->setPen(marked ? markText : plain);
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, part);
        x += width;
    };
    for (int i = 0; i + 1 < runs.size(); i += 2) {
        const int start = std::clamp(runs[i], done, static_cast<int>(text.size()));
        const int end = std::clamp(runs[i] + runs[i + 1], start, static_cast<int>(text.size()));
        draw(done, start - done, false);
        draw(start, end - start, true);
        done = end;
    }
    draw(done, static_cast<int>(text.size()) - done, false);
    painter->restore();
}

}  // namespace nimbrel

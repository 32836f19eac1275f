// The site dialogs' layout and keyboard at the scale factor the test runs with (ctest runs
// it at 1, 1.5 and 2): no control overlaps another or leaves its dialog, at the size the
// dialog opens at and at its smallest; the smallest fits a 1920x1080 screen; every button
// and tab has a mnemonic; Tab goes through the controls in the order of the layout; the
// dialogs take their colours from the palette, dark ones too.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSplitterHandle>
#include <QTabBar>
#include <QTreeView>
#include <QtTest>

#include "gui/support/site_rig.h"
#include "ui/site_check.h"
#include "ui/site_redirects.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// The controls a person sees: not the parts item views, line edits and combo boxes are
// made of.
QList<QWidget*> controls(QWidget* dialog)
{
    QList<QWidget*> out;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(dialog))
            continue;
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != dialog; p = p->parentWidget())
            inner = inner || qobject_cast<QAbstractItemView*>(p) || qobject_cast<QLineEdit*>(p) ||
                    qobject_cast<QComboBox*>(p) || qobject_cast<QTabBar*>(p);
        if (inner)
            continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QTabBar*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QProgressBar*>(w))
            out << w;
    }
    return out;
}

QRect placeIn(QWidget* dialog, QWidget* w)
{
    return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size());
}

// Empty when no control overlaps another or leaves the dialog; else what does.
QString overlaps(QWidget* dialog)
{
    QCoreApplication::processEvents();
    const QList<QWidget*> all = controls(dialog);
    for (QWidget* a : all) {
        const QRect ra = placeIn(dialog, a);
        if (!dialog->rect().contains(ra))
            return a->metaObject()->className() + QString(" leaves the dialog");
        for (QWidget* b : all)
            if (a < b && !a->isAncestorOf(b) && !b->isAncestorOf(a) &&
                ra.intersects(placeIn(dialog, b)))
                return QString("%1 \"%2\" overlaps %3 \"%4\"")
                    .arg(a->metaObject()->className(), a->property("text").toString(),
                         b->metaObject()->className(), b->property("text").toString());
    }
    return {};
}

// Empty when every button and tab has a mnemonic; else the first that has none.
QString withoutMnemonic(QWidget* dialog)
{
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(dialog) && !b->text().isEmpty() && !b->text().contains('&') &&
            !qobject_cast<QTabBar*>(b->parentWidget()))
            return b->text();
    for (QTabBar* tabs : dialog->findChildren<QTabBar*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (!tabs->tabText(i).contains('&'))
                return tabs->tabText(i);
    return {};
}

// Empty when Tab visits the focusable controls top to bottom, left to right within a row;
// else the step that goes back.
QList<QWidget*> tabChain(QWidget* dialog)
{
    QList<QWidget*> chain;
    QWidget* first = nullptr;
    for (QWidget* w = dialog->nextInFocusChain(); w != dialog && w != first;
         w = w->nextInFocusChain()) {
        if (!first)
            first = w;
        if (w->isVisibleTo(dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            controls(dialog).contains(w))
            chain << w;
    }
    return chain;
}

QString tabOrderAgainstLayout(QWidget* dialog)
{
    const QList<QWidget*> chain = tabChain(dialog);
    for (int i = 1; i < chain.size(); ++i) {
        const QRect a = placeIn(dialog, chain[i - 1]);
        const QRect b = placeIn(dialog, chain[i]);
        const bool below = b.top() >= a.center().y();
        const bool rightInRow = qAbs(b.center().y() - a.center().y()) < a.height() &&
                                b.left() >= a.right() - 1;
        if (!below && !rightInRow)
            return QString("%1 then %2").arg(chain[i - 1]->metaObject()->className(),
                                            chain[i]->metaObject()->className());
    }
    return {};
}

}  // namespace

class SiteLayoutTest : public QObject {
    Q_OBJECT

private:
    TempDir home_;

    // Every check on `dialog` at the size it opens at and at its smallest.
    void checkDialog(QDialog* dialog)
    {
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QString name = dialog->windowTitle();
        QVERIFY(controls(dialog).size() >= 3);
        QVERIFY2(overlaps(dialog).isEmpty(), qPrintable(name + ": " + overlaps(dialog)));
        QVERIFY2(withoutMnemonic(dialog).isEmpty(), qPrintable(name + ": " + withoutMnemonic(dialog)));
        QVERIFY2(tabOrderAgainstLayout(dialog).isEmpty(),
                 qPrintable(name + ": " + tabOrderAgainstLayout(dialog)));
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
        const QSize smallest = dialog->minimumSizeHint();
        QVERIFY2(smallest.width() * scale <= 1920 && smallest.height() * scale <= 1080,
                 qPrintable(QString("%1: %2x%3").arg(name).arg(smallest.width()).arg(smallest.height())));
        dialog->resize(smallest);
        QVERIFY2(overlaps(dialog).isEmpty(), qPrintable(name + " at its smallest: " + overlaps(dialog)));
    }

private slots:
    void initTestCase() { setenv("HOME", home_.path().c_str(), 1); }

    void dialogsAtThisScale_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("desktop palette") << false;
        QTest::newRow("dark palette") << true;
    }
    void dialogsAtThisScale()
    {
        QFETCH(bool, dark);
        const QPalette saved = QApplication::palette();
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::Highlight, QColor(0x80, 0x40, 0x00));
            palette.setColor(QPalette::HighlightedText, Qt::white);
            QApplication::setPalette(palette);
        }
        FormRig rig;
        makeSite(rig.work);
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        preview->showTab(PlanTab::Pages);
        QVERIFY(preview->selectPath("Index.html"));
        checkDialog(preview);
        // The new dialogs set no colour of their own: the palette's, dark or not.
        QCOMPARE(preview->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        QCOMPARE(preview->changesView->palette().color(QPalette::Highlight),
                 QApplication::palette().color(QPalette::Highlight));
        preview->showTab(PlanTab::Problems);
        checkDialog(preview);

        preview->redirectsButton->click();
        checkDialog(rig.form->siteCommands().redirectsDialog());
        rig.form->siteCommands().redirectsDialog()->reject();

        Gate gate;
        gate.install(rig.form->siteCommands().worker(), 5);
        preview->applyButton->click();
        QTRY_VERIFY(gate.holding);
        checkDialog(rig.form->siteCommands().progressDialog());
        gate.open.set_value();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().summaryDialog() != nullptr; }));
        checkDialog(rig.form->siteCommands().summaryDialog());
        // Enter in the summary is OK, never Undo.
        QTest::keyClick(rig.form->siteCommands().summaryDialog(), Qt::Key_Return);
        QVERIFY(waitForEnd(rig));

        rig.form->checkSiteItem->trigger();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().checkDialog() != nullptr; }));
        checkDialog(rig.form->siteCommands().checkDialog());
        rig.form->siteCommands().checkDialog()->reject();
        QVERIFY(waitForEnd(rig));
        QVERIFY(rig.messages.shown.empty());
        QApplication::setPalette(saved);
    }
};

QTEST_MAIN(SiteLayoutTest)
#include "tst_site_layout.moc"

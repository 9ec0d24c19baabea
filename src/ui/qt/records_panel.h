// The "生产记录" panel beside the dialog: the lot, the per-reader tally of the lot and of
// today, readers in the last hour, the GID stamps, the last 20 records and the store's
// state, with "新批次" and "导出…". It follows the records as they arrive (the view tells
// it), never by reading the file on a timer.
#pragma once

#include <QWidget>

#include "records/record_store.h"

class CHidBenchWindow;
class CRecordsView;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CRecordsPanel : public QWidget {
    Q_OBJECT
public:
    explicit CRecordsPanel(CRecordsView& view, QWidget* parent = nullptr);
    ~CRecordsPanel() override;

    // Left of the dialog, or right of it (and of `besides`, another panel there) where the
    // screen ends on the left.
    void PlaceBeside(QWidget& dialog, QWidget* besides);
    // The lot's records into this CSV file, with the box that says how it went.
    void ExportTo(const QString& path);

public slots:
    void Refresh();
    void OnNewLot();
    // Asks for the file, then ExportTo.
    void OnExport();

private:
    CRecordsView& m_view;
    QLineEdit* m_lot;
    QPushButton* m_newLot;
    QPushButton* m_export;
    QLabel* m_lotLabels;
    QLabel* m_lotValues;
    QLabel* m_todayLabels;
    QLabel* m_todayValues;
    QLabel* m_lastHour;
    QTreeWidget* m_recent;
    QLabel* m_state;
    std::string m_shownLot;
};

// The store's one message of a failure, as a box of the dialog once the tick that met it
// has returned, so that testing goes on underneath.
class CRecordsMessages : public IRecordObserver {
public:
    explicit CRecordsMessages(CHidBenchWindow& window) : m_window(window) {}
    void OnRecord(const CRecord&, bool) override {}
    void OnStoreState() override {}
    void OnStoreMessage(const std::string& text) override;

private:
    CHidBenchWindow& m_window;
};

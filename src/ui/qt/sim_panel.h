// The simulated bench's own window, beside the dialog under --simulate: plug and unplug
// the devices, change the card, the not-ready polls and the converter's not-ready byte,
// swap the reader, and see what the reader was told, its parameter memory and the GID
// time each device stores.
#pragma once

#include <QTimer>
#include <QWidget>

class CHidBenchWindow;
class CSimBench;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

class CSimPanel : public QWidget {
    Q_OBJECT
public:
    explicit CSimPanel(CSimBench& bench, QWidget* parent = nullptr);

    // Follows the window's core events and shows itself next to the window.
    void ShowBeside(CHidBenchWindow& window);
    // Next to the dialog on its right, or on its left where the screen ends; with room on
    // neither side the dialog moves over to make it.
    void PlaceBeside(QWidget& dialog);

public slots:
    // Views and controls from the bench as it is now.
    void Refresh();

private:
    CSimBench& m_bench;
    QCheckBox* m_reader;
    QCheckBox* m_converter;
    QComboBox* m_card;
    QSpinBox* m_busyPolls;
    QComboBox* m_busyByte;
    QLabel* m_indicator;
    QLabel* m_signal;
    QLabel* m_params;
    QLabel* m_readerGid;
    QLabel* m_converterGid;
    QTimer m_poll;
};

#pragma once
// The 999 rows of the samples list, read straight from the SampleRegistry:
// row n (0-based) is slot n + 1; its File and Type cells show the slot's
// entry and are empty while the slot has none. The model keeps no copy of
// the registry, so a row cannot disagree with its slot.
#include "formats/SampleRegistry.h"

#include <QAbstractTableModel>

class SamplesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColumnId = 0, ColumnFile = 1, ColumnType = 2, ColumnCount = 3 };

    explicit SamplesModel(const tarnwell::SampleRegistry& registry, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static int slotOfRow(int row) { return row + 1; }
    static int rowOfSlot(int slot) { return slot - 1; }

public slots:
    // The registry's change notification: slot `slot` was filled, replaced or emptied.
    void slotChanged(int slot);

private:
    const tarnwell::SampleRegistry& registry_;
};

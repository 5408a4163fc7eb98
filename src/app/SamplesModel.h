#pragma once
// The 999 rows of the samples list, read straight from the SampleRegistry:
// row n (0-based) is slot n + 1; its File and Type cells show the slot's
// entry and are empty while the slot has none. The model keeps no copy of
// the registry, so a row cannot disagree with its slot. While samples are
// found by other extensions, the cells show the file actually used.
#include "formats/SampleRegistry.h"
#include "convert/SampleSource.h"

#include <QAbstractTableModel>

#include <optional>
#include <unordered_map>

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

    // The entry as it will be used for a registered slot: with the lookup
    // by other extensions on and the registered file missing, that of the
    // file found instead; nullopt when no file is found (or the slot is empty).
    std::optional<tarnwell::LocatedSample> locate(int slot) const;

    // Switches the File and Type cells between the entry as registered and
    // the file actually used; every row is redrawn.
    void setFindByOtherExtensions(bool on);

    // While the list paints, each slot's file is looked up once for its mark
    // and both cells; the next paint looks again, so the rows follow the disk.
    void beginPaint();
    void endPaint();

public slots:
    // The registry's change notification: slot `slot` was filled, replaced or emptied.
    void slotChanged(int slot);

private:
    const tarnwell::SampleRegistry& registry_;
    bool findByOtherExtensions_ = false;
    bool painting_ = false;
    mutable std::unordered_map<int, std::optional<tarnwell::LocatedSample>> paintLocated_;
};

#include "app/SamplesModel.h"

SamplesModel::SamplesModel(const tarnwell::SampleRegistry& registry, QObject* parent)
    : QAbstractTableModel(parent)
    , registry_(registry)
{
}

int SamplesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : tarnwell::SampleRegistry::SlotCount;
}

int SamplesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SamplesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == ColumnType ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    // The File cell's tooltip is its whole name, which the cell may elide.
    const bool tip = role == Qt::ToolTipRole && index.column() == ColumnFile;
    if (role != Qt::DisplayRole && !tip)
        return {};
    const int slot = slotOfRow(index.row());
    if (index.column() == ColumnId)
        return QString::number(slot);
    const tarnwell::TSample* sample = registry_.findSlot(slot);
    if (!sample)
        return {};
    if (findByOtherExtensions_) {
        // A registered file that is missing shows the file found in its place;
        // when nothing is found the row shows its entry as registered.
        if (const auto located = locate(slot))
            return QString::fromLocal8Bit(index.column() == ColumnFile ? located->used.name : located->used.type);
    }
    return QString::fromLocal8Bit(index.column() == ColumnFile ? sample->name : sample->type);
}

std::optional<tarnwell::LocatedSample> SamplesModel::locate(int slot) const
{
    const tarnwell::TSample* sample = registry_.findSlot(slot);
    if (!sample)
        return std::nullopt;
    if (!painting_)
        return tarnwell::LocateSample(*sample, findByOtherExtensions_);
    auto found = paintLocated_.find(slot);
    if (found == paintLocated_.end())
        found = paintLocated_.emplace(slot, tarnwell::LocateSample(*sample, findByOtherExtensions_)).first;
    return found->second;
}

void SamplesModel::beginPaint()
{
    paintLocated_.clear();
    painting_ = true;
}

void SamplesModel::endPaint()
{
    painting_ = false;
    paintLocated_.clear();
}

void SamplesModel::setFindByOtherExtensions(bool on)
{
    if (on == findByOtherExtensions_)
        return;
    findByOtherExtensions_ = on;
    emit dataChanged(index(0, ColumnId), index(rowCount() - 1, ColumnType), {Qt::DisplayRole});
}

QVariant SamplesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return section == ColumnType ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColumnId: return QStringLiteral("ID");
    case ColumnFile: return QStringLiteral("File");
    case ColumnType: return QStringLiteral("Type");
    }
    return {};
}

Qt::ItemFlags SamplesModel::flags(const QModelIndex& index) const
{
    // Selectable but never editable.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void SamplesModel::slotChanged(int slot)
{
    if (!tarnwell::SampleRegistry::isSlot(slot))
        return;
    const int row = rowOfSlot(slot);
    emit dataChanged(index(row, ColumnId), index(row, ColumnType), {Qt::DisplayRole});
}

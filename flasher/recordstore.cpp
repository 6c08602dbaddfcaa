#include "recordstore.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

namespace
{

constexpr quint64 macLimit = quint64(1) << 48;

QString sqlReason(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    if (text.contains(QLatin1String("database is locked")))
        return QStringLiteral("the database is locked by another process (waited %1 s)")
            .arg(RecordStore::busyTimeoutMs / 1000);
    return text;
}

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QSqlDatabase database(const QString &connection)
{
    return QSqlDatabase::database(connection, false);
}

// A prepared statement run for its effect; false with the database's reason. A statement that did not
// prepare (a table of another shape) is not run: its exec would only report a parameter mismatch.
bool run(QSqlQuery &query, QString *why)
{
    if (!query.lastError().isValid() && query.exec()) return true;
    if (why) *why = sqlReason(query.lastError());
    return false;
}

// Statements without parameters run as they are: the server driver cannot prepare BEGIN or COMMIT.
bool run(const QString &connection, const QString &sql, QString *why)
{
    QSqlQuery query(database(connection));
    if (query.exec(sql)) return true;
    if (why) *why = sqlReason(query.lastError());
    return false;
}

// Never NULL: the columns are NOT NULL, and an empty field is a fact, not an unknown.
QVariant textValue(const QString &text)
{
    return QVariant(text.isNull() ? QStringLiteral("") : text);
}

// The write-ahead log lets benches read while one writes. Switching a new file to it needs the file to
// itself and does not wait for a busy file, so benches starting together take turns here.
bool setJournal(const QString &connection, QString *why)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QString reason;
        if (run(connection, QStringLiteral("PRAGMA journal_mode=WAL"), &reason)) return true;
        if (!reason.contains(QLatin1String("locked")) || waited.elapsed() > RecordStore::busyTimeoutMs) {
            if (why) *why = reason;
            return false;
        }
        QThread::msleep(20);
    }
}

QString csvField(const QString &field)
{
    if (!field.contains(QRegularExpression(QStringLiteral("[,\"\r\n]")))) return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

std::optional<quint64> mac48::parse(const QString &text)
{
    static const QRegularExpression pairs(
        QStringLiteral("^([0-9A-Fa-f]{2})([:-]?)([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2"
                       "([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})$"));
    const QRegularExpressionMatch m = pairs.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    quint64 mac = 0;
    for (int i : {1, 3, 4, 5, 6, 7})
        mac = (mac << 8) | m.captured(i).toULongLong(nullptr, 16);
    return mac;
}

QString mac48::format(quint64 mac)
{
    QString text;
    for (int shift = 40; shift >= 0; shift -= 8) {
        if (!text.isEmpty()) text += QLatin1Char(':');
        text += QStringLiteral("%1").arg((mac >> shift) & 0xff, 2, 16, QLatin1Char('0'));
    }
    return text;
}

RecordStore::RecordStore()
{
    static QAtomicInt counter;
    m_connection = QStringLiteral("nw_records_%1").arg(counter.fetchAndAddRelaxed(1));
}

RecordStore::~RecordStore()
{
    {
        QSqlDatabase db = database(m_connection);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString RecordStore::defaultLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/nw300/records.sqlite");
}

bool RecordStore::isServerUrl(const QString &target)
{
    return target.startsWith(QLatin1String("postgresql://")) || target.startsWith(QLatin1String("postgres://"));
}

bool RecordStore::isOpen() const
{
    return database(m_connection).isOpen();
}

bool RecordStore::open(const QString &target, QString *why)
{
    m_target = target.isEmpty() ? defaultLocation() : target;
    m_server = isServerUrl(m_target);
    QString reason;
    if (m_server) {
        const QUrl url(m_target);
        if (!url.isValid() || url.path().size() < 2) {
            if (why) *why = QStringLiteral("not a database URL (postgresql://user:password@host:port/database)");
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        // libpq's own parameters may come in the query: host=/socket/folder, sslmode=...
        const QUrlQuery query(url);
        const QString socketHost = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        db.setHostName(!socketHost.isEmpty() ? socketHost : url.host());
        db.setPort(url.port(5432));
        db.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
        db.setUserName(url.userName(QUrl::FullyDecoded));
        db.setPassword(url.password(QUrl::FullyDecoded));
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!db.open()) reason = sqlReason(db.lastError());
    } else {
        const QFileInfo info(m_target);
        if (info.exists() && !info.isFile()) {
            reason = QStringLiteral("%1 is not a regular file").arg(m_target);
        } else if (!info.exists()) {
            // Only the default folder is made; a typed path in a missing folder is more likely a typo.
            if (m_target == defaultLocation()) QDir().mkpath(info.absolutePath());
            if (!QFileInfo(info.absolutePath()).isDir())
                reason = QStringLiteral("the folder %1 does not exist").arg(info.absolutePath());
        }
        if (reason.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(m_target);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
            if (!db.open()) reason = sqlReason(db.lastError());
            // Each commit reaches the disk before the address it settles is used.
            else if (!setJournal(m_connection, &reason) ||
                     !run(m_connection, QStringLiteral("PRAGMA synchronous=FULL"), &reason))
                db.close();
        }
    }
    if (reason.isEmpty() && !createSchema(&reason)) database(m_connection).close();
    if (!reason.isEmpty()) {
        // A bench's output ends up in logs: the server's password stays out of it.
        const QString shown = m_server ? QUrl(m_target).toString(QUrl::RemovePassword) : m_target;
        if (why) *why = QStringLiteral("cannot open the record database %1: %2").arg(shown, reason);
        return false;
    }
    return true;
}

bool RecordStore::begin(QString *why)
{
    // A write lock from the start: two benches never both read a free address before either takes it.
    return run(m_connection, m_server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), why);
}

bool RecordStore::finish(bool commit, QString *why)
{
    if (commit) {
        if (run(m_connection, QStringLiteral("COMMIT"), why)) return true;
    }
    run(m_connection, QStringLiteral("ROLLBACK"), nullptr);
    return false;
}

bool RecordStore::createSchema(QString *why)
{
    const QString key = m_server ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    if (!begin(why)) return false;
    // Benches starting together on an empty server would race to create the tables.
    if (m_server && !run(m_connection, QStringLiteral("SELECT pg_advisory_xact_lock(300300)"), why))
        return finish(false, nullptr);
    const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS nw_schema (version INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS nw_pools (id %1, first_mac BIGINT NOT NULL, "
                       "last_mac BIGINT NOT NULL, next_mac BIGINT NOT NULL, created TEXT NOT NULL)")
            .arg(key),
        QStringLiteral("CREATE TABLE IF NOT EXISTS nw_macs (mac BIGINT PRIMARY KEY, pool_id BIGINT NOT NULL, "
                       "state TEXT NOT NULL, bench TEXT NOT NULL, port TEXT NOT NULL, time TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS nw_records (id %1, time TEXT NOT NULL, bench TEXT NOT NULL, "
                       "bench_id TEXT NOT NULL, port TEXT NOT NULL, usb_serial TEXT NOT NULL, "
                       "image_name TEXT NOT NULL, image_size BIGINT NOT NULL, image_crc BIGINT NOT NULL, "
                       "mac_before TEXT NOT NULL, mac_after TEXT NOT NULL, result TEXT NOT NULL, "
                       "reason TEXT NOT NULL, duration_ms BIGINT NOT NULL, retries INTEGER NOT NULL, "
                       "assigned_mac TEXT NOT NULL)")
            .arg(key),
    };
    for (const QString &sql : statements) {
        if (!run(m_connection, sql, why)) return finish(false, nullptr);
    }
    QSqlQuery version(database(m_connection));
    version.prepare(QStringLiteral("SELECT version FROM nw_schema"));
    if (!run(version, why)) return finish(false, nullptr);
    if (!version.next()) {
        QSqlQuery insert(database(m_connection));
        insert.prepare(QStringLiteral("INSERT INTO nw_schema (version) VALUES (?)"));
        insert.addBindValue(schemaVersion);
        if (!run(insert, why)) return finish(false, nullptr);
    } else if (const int found = version.value(0).toInt(); found > schemaVersion) {
        version.finish();
        if (why)
            *why = QStringLiteral("its records were written by a newer nwflash (schema %1, this one reads %2)")
                       .arg(found)
                       .arg(schemaVersion);
        return finish(false, nullptr);
    }
    version.finish();
    return finish(true, why);
}

std::optional<MacPool> RecordStore::pool(quint64 first, quint64 last, QString *why)
{
    if (first >= macLimit || last >= macLimit) {
        if (why) *why = QStringLiteral("a MAC address has 48 bits");
        return std::nullopt;
    }
    if (first > last) {
        if (why)
            *why = QStringLiteral("the pool %1-%2 is empty: its first address is above its last")
                       .arg(mac48::format(first), mac48::format(last));
        return std::nullopt;
    }
    // Bit 0 of the first octet marks group addresses, which no module may answer to.
    const quint64 firstOctet = first >> 40, lastOctet = last >> 40;
    if (firstOctet != lastOctet || (firstOctet & 1)) {
        if (why)
            *why = QStringLiteral("the pool %1-%2 holds group (multicast) addresses; keep it within one first "
                                  "octet whose lowest bit is 0")
                       .arg(mac48::format(first), mac48::format(last));
        return std::nullopt;
    }
    if (!begin(why)) return std::nullopt;
    if (m_server && !run(m_connection, QStringLiteral("SELECT pg_advisory_xact_lock(300301)"), why)) {
        finish(false, nullptr);
        return std::nullopt;
    }
    QSqlQuery overlap(database(m_connection));
    overlap.prepare(QStringLiteral("SELECT id, first_mac, last_mac FROM nw_pools WHERE first_mac <= ? AND "
                                   "last_mac >= ? ORDER BY id"));
    overlap.addBindValue(qint64(last));
    overlap.addBindValue(qint64(first));
    if (!run(overlap, why)) {
        finish(false, nullptr);
        return std::nullopt;
    }
    while (overlap.next()) {
        const quint64 otherFirst = overlap.value(1).toULongLong(), otherLast = overlap.value(2).toULongLong();
        if (otherFirst == first && otherLast == last) {
            MacPool found{overlap.value(0).toLongLong(), first, last};
            overlap.finish();
            if (!finish(true, why)) return std::nullopt;
            return found;
        }
        if (why)
            *why = QStringLiteral("the pool %1-%2 overlaps the pool %3-%4 of this database")
                       .arg(mac48::format(first), mac48::format(last), mac48::format(otherFirst),
                            mac48::format(otherLast));
        finish(false, nullptr);
        return std::nullopt;
    }
    QSqlQuery insert(database(m_connection));
    insert.prepare(QStringLiteral("INSERT INTO nw_pools (first_mac, last_mac, next_mac, created) VALUES (?, ?, ?, ?)") +
                   QStringLiteral(" RETURNING id"));
    insert.addBindValue(qint64(first));
    insert.addBindValue(qint64(last));
    insert.addBindValue(qint64(first));
    insert.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    if (!run(insert, why) || !insert.next()) {
        finish(false, nullptr);
        return std::nullopt;
    }
    MacPool made{insert.value(0).toLongLong(), first, last};
    insert.finish();
    if (!finish(true, why)) return std::nullopt;
    return made;
}

std::optional<quint64> RecordStore::reserve(const MacPool &pool, const QString &bench, const QString &port,
                                            QString *why)
{
    const QString now = timeText(QDateTime::currentDateTimeUtc());
    // Each pass either hands out an address or moves the pool past one that is already in the table.
    for (quint64 attempts = 0; attempts <= pool.last - pool.first + 1; ++attempts) {
        if (!begin(why)) return std::nullopt;
        // Addresses an operator released go out again first.
        QSqlQuery released(database(m_connection));
        released.prepare(QStringLiteral("UPDATE nw_macs SET state = 'reserved', bench = ?, port = ?, time = ? "
                                        "WHERE mac = (SELECT MIN(mac) FROM nw_macs WHERE pool_id = ? AND "
                                        "state = 'released') AND state = 'released' RETURNING mac"));
        released.addBindValue(textValue(bench));
        released.addBindValue(textValue(port));
        released.addBindValue(now);
        released.addBindValue(pool.id);
        if (!run(released, why)) {
            finish(false, nullptr);
            return std::nullopt;
        }
        if (released.next()) {
            const quint64 mac = released.value(0).toULongLong();
            released.finish();
            if (!finish(true, why)) return std::nullopt;
            return mac;
        }
        QSqlQuery next(database(m_connection));
        next.prepare(QStringLiteral("UPDATE nw_pools SET next_mac = next_mac + 1 WHERE id = ? AND "
                                    "next_mac <= last_mac RETURNING next_mac - 1"));
        next.addBindValue(pool.id);
        if (!run(next, why)) {
            finish(false, nullptr);
            return std::nullopt;
        }
        if (!next.next()) {
            finish(false, nullptr);
            if (why)
                *why = QStringLiteral("the MAC pool %1-%2 is exhausted")
                           .arg(mac48::format(pool.first), mac48::format(pool.last));
            return std::nullopt;
        }
        const quint64 mac = next.value(0).toULongLong();
        next.finish();
        QSqlQuery taken(database(m_connection));
        taken.prepare(QStringLiteral("SELECT state FROM nw_macs WHERE mac = ?"));
        taken.addBindValue(qint64(mac));
        if (!run(taken, why)) {
            finish(false, nullptr);
            return std::nullopt;
        }
        if (taken.next()) {
            taken.finish();
            if (!finish(true, why)) return std::nullopt;
            continue;
        }
        QSqlQuery insert(database(m_connection));
        insert.prepare(QStringLiteral("INSERT INTO nw_macs (mac, pool_id, state, bench, port, time) VALUES "
                                      "(?, ?, 'reserved', ?, ?, ?)"));
        insert.addBindValue(qint64(mac));
        insert.addBindValue(pool.id);
        insert.addBindValue(textValue(bench));
        insert.addBindValue(textValue(port));
        insert.addBindValue(now);
        if (!run(insert, why)) {
            finish(false, nullptr);
            return std::nullopt;
        }
        if (!finish(true, why)) return std::nullopt;
        return mac;
    }
    if (why)
        *why = QStringLiteral("the MAC pool %1-%2 is exhausted").arg(mac48::format(pool.first), mac48::format(pool.last));
    return std::nullopt;
}

bool RecordStore::release(quint64 mac, QString *why)
{
    if (!begin(why)) return false;
    QSqlQuery state(database(m_connection));
    state.prepare(QStringLiteral("SELECT state FROM nw_macs WHERE mac = ?"));
    state.addBindValue(qint64(mac));
    if (!run(state, why)) return finish(false, nullptr);
    if (!state.next()) {
        if (why) *why = QStringLiteral("%1 was never handed out from a pool of this database").arg(mac48::format(mac));
        return finish(false, nullptr);
    }
    const QString current = state.value(0).toString();
    state.finish();
    if (current == QLatin1String("assigned")) {
        if (why) *why = QStringLiteral("%1 is assigned to a module; it is not released").arg(mac48::format(mac));
        return finish(false, nullptr);
    }
    QSqlQuery update(database(m_connection));
    update.prepare(QStringLiteral("UPDATE nw_macs SET state = 'released', time = ? WHERE mac = ?"));
    update.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    update.addBindValue(qint64(mac));
    if (!run(update, why)) return finish(false, nullptr);
    return finish(true, why);
}

bool RecordStore::commit(const BenchRecord &record, QString *why)
{
    if (!begin(why)) return false;
    QSqlQuery insert(database(m_connection));
    insert.prepare(QStringLiteral(
        "INSERT INTO nw_records (time, bench, bench_id, port, usb_serial, image_name, image_size, image_crc, "
        "mac_before, mac_after, result, reason, duration_ms, retries, assigned_mac) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant &value :
         {textValue(timeText(record.time)), textValue(record.bench), textValue(record.benchId),
          textValue(record.port), textValue(record.usbSerial), textValue(record.imageName),
          QVariant(record.imageSize), QVariant(qint64(record.imageCrc)), textValue(record.macBefore),
          textValue(record.macAfter), textValue(record.ok ? QStringLiteral("ok") : QStringLiteral("failed")),
          textValue(record.reason), QVariant(record.durationMs), QVariant(record.retries),
          textValue(record.assignedMac ? mac48::format(*record.assignedMac) : QString())})
        insert.addBindValue(value);
    if (!run(insert, why)) return finish(false, nullptr);
    if (record.assignedMac) {
        QSqlQuery settle(database(m_connection));
        settle.prepare(QStringLiteral("UPDATE nw_macs SET state = ?, time = ? WHERE mac = ?"));
        // Only an address the module confirmed is in use; the others stay out of the pool until released.
        settle.addBindValue(record.macMismatch ? QStringLiteral("mismatch")
                            : record.ok        ? QStringLiteral("assigned")
                                               : QStringLiteral("failed"));
        settle.addBindValue(timeText(record.time));
        settle.addBindValue(qint64(*record.assignedMac));
        if (!run(settle, why)) return finish(false, nullptr);
        if (settle.numRowsAffected() != 1) {
            if (why) *why = QStringLiteral("%1 was not reserved in this database").arg(mac48::format(*record.assignedMac));
            return finish(false, nullptr);
        }
    }
    return finish(true, why);
}

QList<BenchRecord> RecordStore::records(QString *why) const
{
    QList<BenchRecord> list;
    QSqlQuery query(database(m_connection));
    query.prepare(QStringLiteral("SELECT time, bench, bench_id, port, usb_serial, image_name, image_size, "
                                 "image_crc, mac_before, mac_after, result, reason, duration_ms, retries, "
                                 "assigned_mac FROM nw_records ORDER BY id"));
    if (!run(query, why)) return list;
    while (query.next()) {
        BenchRecord r;
        r.time = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
        r.bench = query.value(1).toString();
        r.benchId = query.value(2).toString();
        r.port = query.value(3).toString();
        r.usbSerial = query.value(4).toString();
        r.imageName = query.value(5).toString();
        r.imageSize = query.value(6).toLongLong();
        r.imageCrc = quint32(query.value(7).toLongLong());
        r.macBefore = query.value(8).toString();
        r.macAfter = query.value(9).toString();
        r.ok = query.value(10).toString() == QLatin1String("ok");
        r.reason = query.value(11).toString();
        r.durationMs = query.value(12).toLongLong();
        r.retries = query.value(13).toInt();
        r.assignedMac = mac48::parse(query.value(14).toString());
        list << r;
    }
    return list;
}

QList<MacReservation> RecordStore::reservations(const QString &state, QString *why) const
{
    QList<MacReservation> list;
    QSqlQuery query(database(m_connection));
    query.prepare(QStringLiteral("SELECT mac, state, bench, port, time FROM nw_macs") +
                  (state.isEmpty() ? QString() : QStringLiteral(" WHERE state = ?")) + QStringLiteral(" ORDER BY mac"));
    if (!state.isEmpty()) query.addBindValue(state);
    if (!run(query, why)) return list;
    while (query.next())
        list << MacReservation{query.value(0).toULongLong(), query.value(1).toString(), query.value(2).toString(),
                               query.value(3).toString(),
                               QDateTime::fromString(query.value(4).toString(), Qt::ISODateWithMs)};
    return list;
}

bool RecordStore::exportCsv(QTextStream &out, QString *why) const
{
    QString error;
    const QList<BenchRecord> list = records(&error);
    if (!error.isEmpty()) {
        if (why) *why = error;
        return false;
    }
    out << "time,bench,bench_id,port,usb_serial,image,image_size,image_crc32,mac_before,mac_after,assigned_mac,"
           "result,reason,duration_ms,retries\r\n";
    for (const BenchRecord &r : list) {
        const QStringList fields = {timeText(r.time),
                                    r.bench,
                                    r.benchId,
                                    r.port,
                                    r.usbSerial,
                                    r.imageName,
                                    QString::number(r.imageSize),
                                    QStringLiteral("%1").arg(r.imageCrc, 8, 16, QLatin1Char('0')),
                                    r.macBefore,
                                    r.macAfter,
                                    r.assignedMac ? mac48::format(*r.assignedMac) : QString(),
                                    r.ok ? QStringLiteral("ok") : QStringLiteral("failed"),
                                    r.reason,
                                    QString::number(r.durationMs),
                                    QString::number(r.retries)};
        QStringList quoted;
        for (const QString &f : fields)
            quoted << csvField(f);
        out << quoted.join(QLatin1Char(',')) << "\r\n";
    }
    out.flush();
    if (out.status() != QTextStream::Ok) {
        if (why) *why = QStringLiteral("the CSV could not be written");
        return false;
    }
    return true;
}

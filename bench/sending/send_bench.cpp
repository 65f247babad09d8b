// A mailing at size over loopback: numbering, merge, send and all bookkeeping,
// beside a minimal libcurl loop on one connection and the curl tool, all sending
// the same prepared messages to the same discarding SMTP server (aiosmtpd).
// Usage: bench_send [recipients] (default 10000)
#include "core/database.h"
#include "platform/mailsender.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "sending/merge.h"
#include "sending/sendqueue.h"
#include "sending/unsubdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

using namespace sending;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void line(const char *what, double seconds, qint64 count, const char *unit)
{
    std::printf("  %-40s %8.3f s  %10.0f %s/s\n", what, seconds, seconds > 0 ? count / seconds : 0.0, unit);
}

struct Payload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t readPayload(char *buffer, size_t size, size_t count, void *p)
{
    auto *payload = static_cast<Payload *>(p);
    const size_t n = std::min(size * count, size_t(payload->data.size() - payload->offset));
    std::memcpy(buffer, payload->data.constData() + payload->offset, n);
    payload->offset += qsizetype(n);
    return n;
}

// The reference: one easy handle, one connection, nothing but the SMTP dialogue.
double curlLoop(int port, const QList<QByteArray> &messages, const QStringList &rcpts)
{
    CURL *c = curl_easy_init();
    const std::string url = "smtp://127.0.0.1:" + std::to_string(port);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<news@acme.com>");
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readPayload);
    Payload payload;
    curl_easy_setopt(c, CURLOPT_READDATA, &payload);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < messages.size(); ++i) {
        payload.data = messages[i];
        payload.offset = 0;
        const QByteArray rcpt = '<' + rcpts[i].toUtf8() + '>';
        curl_slist *list = curl_slist_append(nullptr, rcpt.constData());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, list);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(payload.data.size()));
        if (curl_easy_perform(c) != CURLE_OK)
            std::printf("  curl loop: mail %d failed\n", i);
        curl_slist_free_all(list);
    }
    const double s = t.nsecsElapsed() / 1e9;
    curl_easy_cleanup(c);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir home;
    QTemporaryDir sink;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    core::open_database();
    const QSqlDatabase db = core::db_conn();

    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LQ_PEERS_DIR "/smtp_server.py"), QStringLiteral("--dir"), sink.path(),
                  QStringLiteral("--discard")});
    if (!server.waitForReadyRead(20000)) {
        std::printf("the SMTP server did not start\n");
        return 1;
    }
    const int port = QString::fromUtf8(server.readLine()).section(QLatin1Char(' '), 1).trimmed().toInt();

    platform::MailClientConfig config;
    config.smtpHost = QStringLiteral("127.0.0.1");
    config.smtpPort = port;
    config.fromAddress = QStringLiteral("news@acme.com");

    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Our offer this month.\r\nBest regards.\r\n\r\nTo stop these mails reply with the "
                               "subject Keyword Entry no:");
    spec.account = QStringLiteral("sales");
    QStringList addresses;
    for (int i = 0; i < n; ++i) {
        addresses << QStringLiteral("user%1@example.com").arg(i);
        spec.rows.append({addresses.last(),
                          merged_piece(QStringLiteral("Offer for"), QStringLiteral("Leeds"), QStringLiteral("today")),
                          merged_piece(QStringLiteral("Dear"), QStringLiteral("customer"), QStringLiteral(","))});
    }
    std::printf("bench_send: %d recipients, aiosmtpd on 127.0.0.1:%d (discarding)\n", n, port);

    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    assign_entry_numbers(db, addresses);
    const double numbering = t.nsecsElapsed() / 1e9;
    const qint64 id = prepare_mailing(db, spec, config.fromAddress);
    const double prepared = t.nsecsElapsed() / 1e9;
    RunReport report;
    {
        platform::SmtpSender sender(config);
        report = run_mailing(db, id, sender);
    }
    const double total = t.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    line("numbering", numbering, n, "addresses");
    line("queue (match row, merge inputs)", prepared - numbering, n, "rows");
    line("send + log (one connection)", total - prepared, report.sentNow, "mails");
    line("whole mailing", total, report.sentNow, "mails");
    std::printf("  %-40s %8.1f us\n", "CPU per mail (this process)", cpu / std::max(1, report.sentNow) * 1e6);

    // The same messages, prepared beforehand, through the bare loop.
    QList<QByteArray> messages;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT lqx_body, lqx_subject, lqx_to FROM sentitems_tbl ORDER BY sentid"));
    QStringList rcpts;
    while (q.next()) {
        platform::OutgoingMail m;
        m.to = {q.value(2).toString()};
        m.subject = q.value(1).toString();
        m.textBody = q.value(0).toString();
        messages << platform::composeMessage(m, config);
        rcpts << m.to.first();
    }
    const double loop = curlLoop(port, messages, rcpts);
    {
        // The program's sender alone, without the bookkeeping.
        platform::SmtpSender sender(config);
        QElapsedTimer s;
        s.start();
        for (int i = 0; i < messages.size(); ++i) {
            platform::OutgoingMail m;
            m.to = {rcpts[i]};
            m.subject = QStringLiteral("Offer for Leeds today");
            m.textBody = spec.body;
            sender.deliver(m);
        }
        line("SmtpSender alone", s.nsecsElapsed() / 1e9, messages.size(), "mails");
        s.restart();
        for (int i = 0; i < messages.size(); ++i) {
            platform::OutgoingMail m;
            m.to = {rcpts[i]};
            m.subject = QStringLiteral("Offer for Leeds today");
            m.textBody = spec.body;
            platform::composeMessage(m, config);
        }
        line("  of which composing the message", s.nsecsElapsed() / 1e9, messages.size(), "mails");
    }
    line("libcurl loop (prepared messages)", loop, messages.size(), "mails");
    std::printf("  %-40s %8.0f %%\n", "mailing / loop", 100.0 * loop / (total - prepared));

    // The curl tool: one process per mail, so only a sample.
    const int sample = std::min(200, int(messages.size()));
    QTemporaryDir files;
    for (int i = 0; i < sample; ++i) {
        QFile f(files.filePath(QString::number(i)));
        f.open(QIODevice::WriteOnly);
        f.write(messages[i]);
    }
    t.restart();
    int ok = 0;
    for (int i = 0; i < sample; ++i) {
        const int rc = QProcess::execute(QStringLiteral("curl"),
                                         {QStringLiteral("-s"), QStringLiteral("smtp://127.0.0.1:%1").arg(port),
                                          QStringLiteral("--mail-from"), QStringLiteral("news@acme.com"),
                                          QStringLiteral("--mail-rcpt"), rcpts[i], QStringLiteral("-T"),
                                          files.filePath(QString::number(i))});
        ok += rc == 0;
    }
    if (ok > 0)
        line("curl tool (one process per mail)", t.nsecsElapsed() / 1e9, ok, "mails");
    else
        std::printf("  curl tool not available\n");

    server.closeWriteChannel();
    server.waitForFinished(5000);
    return report.end == RunReport::Finished ? 0 : 1;
}

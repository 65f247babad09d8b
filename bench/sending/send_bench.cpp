// A mailing at size over loopback (prepared from its recipient rows, merged, sent, with
// all bookkeeping) beside a bare libcurl loop on one connection sending the same bytes,
// against two discarding SMTP servers: aiosmtpd (Python, tests/peers) and postfix's
// smtp-sink (C), started here on a loopback port. On one machine the client and the
// server share the cores, and the Python server is the slower party: beside each half's
// wall time stand its CPU time and the server's. The halves alternate which goes first;
// min and median are reported, with the machine's load before and after and the CPU one
// mail costs to compose. Before the timed runs a mailing goes to a storing aiosmtpd, the
// loop sends what that server stored to it again, and the two sets are compared byte by
// byte.
// The blocked list holds addresses of others, as a list of some years does: the mailing
// looks each address up in it as the mail begins and again before its last bytes.
// Usage: bench_send [recipients] [runs] [blocked addresses] (default 10000, 5 and 50000)
#include "common/cputime.h"
#include "common/loopback.h"
#include "common/runfigures.h"
#include "core/database.h"
#include "platform/mailsender.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "sending/merge.h"
#include "sending/sendqueue.h"
#include "sending/unsubdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace sending;

namespace {

// One SMTP server on 127.0.0.1, stopped with the bench.
struct Server {
    QString name;
    QProcess process;
    int port = 0;
    bool endsWithItsInput = true; // the tests' servers stop when their input closes

    ~Server()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!endsWithItsInput || !process.waitForFinished(5000)) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(1000);
        }
    }
};

// The tests' aiosmtpd: discarding every mail, or storing each in dir as NNNN.eml with
// its envelope in NNNN.env.
bool startAiosmtpd(Server &server, const QString &dir, bool discard)
{
    server.name = QStringLiteral("aiosmtpd");
    QStringList args{QStringLiteral(LQ_PEERS_DIR "/smtp_server.py"), QStringLiteral("--dir"), dir};
    if (discard)
        args << QStringLiteral("--discard");
    server.process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!server.process.waitForReadyRead(20000))
        return false;
    server.port = QString::fromUtf8(server.process.readLine()).section(QLatin1Char(' '), 1).trimmed().toInt();
    return server.port > 0;
}

// postfix's smtp-sink, which answers every command and keeps nothing; not the system's
// mail service, which stays as it is.
bool startSmtpSink(Server &server, QString *why)
{
    server.name = QStringLiteral("smtp-sink");
    server.endsWithItsInput = false;
    QString program = QStandardPaths::findExecutable(QStringLiteral("smtp-sink"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("smtp-sink"),
                                                 {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (program.isEmpty()) {
        *why = QStringLiteral("smtp-sink is not installed (scripts/install-deps.sh --bench: postfix)");
        return false;
    }
    server.port = freePort();
    QStringList args;
    if (::geteuid() == 0)
        args << QStringLiteral("-u") << QStringLiteral("nobody"); // it refuses to serve as root
    args << QStringLiteral("127.0.0.1:%1").arg(server.port) << QStringLiteral("64");
    return startServer(server.process, program, args, server.port, why);
}

// A mail as a server received it: its envelope and its bytes.
struct Received {
    QByteArray from;
    QList<QByteArray> rcpts;
    QByteArray data;
};

// The storing aiosmtpd's files numbered first .. first + count - 1.
QList<Received> readStored(const QString &dir, int first, int count)
{
    QList<Received> out;
    for (int i = first; i < first + count; ++i) {
        const QString base = QDir(dir).filePath(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
        QFile env(base + QStringLiteral(".env"));
        QFile eml(base + QStringLiteral(".eml"));
        if (!env.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly))
            break;
        QList<QByteArray> lines = env.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        Received r;
        r.from = lines.value(0);
        r.rcpts = lines.mid(1);
        r.data = eml.readAll();
        out.append(r);
    }
    return out;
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

// The reference: one easy handle, one connection, nothing but the SMTP dialogue; its
// QUIT (in the cleanup) is timed, as the mailing's is.
double curlLoop(int port, const QList<Received> &mails)
{
    QElapsedTimer t;
    t.start();
    CURL *c = curl_easy_init();
    const std::string url = "smtp://127.0.0.1:" + std::to_string(port);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readPayload);
    Payload payload;
    curl_easy_setopt(c, CURLOPT_READDATA, &payload);
    for (int i = 0; i < mails.size(); ++i) {
        const Received &m = mails.at(i);
        payload.data = m.data;
        payload.offset = 0;
        const QByteArray from = '<' + m.from + '>';
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
        curl_slist *list = nullptr;
        for (const QByteArray &r : m.rcpts)
            list = curl_slist_append(list, ('<' + r + '>').constData());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, list);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(payload.data.size()));
        if (curl_easy_perform(c) != CURLE_OK)
            std::printf("  curl loop: mail %d failed\n", i);
        curl_slist_free_all(list);
    }
    curl_easy_cleanup(c);
    return t.nsecsElapsed() / 1e9;
}

// One side's runs against one server.
struct Half {
    RunFigures wall, cpu, mainCpu, serverCpu;
};

template <typename Work> void measure(Half &half, const Server &server, Work &&work)
{
    const qint64 pid = server.process.processId();
    const double cpu = processCpuSeconds(), main = threadCpuSeconds(), serverCpu = otherProcessCpuSeconds(pid);
    half.wall.add(work());
    half.cpu.add(processCpuSeconds() - cpu);
    half.mainCpu.add(threadCpuSeconds() - main);
    half.serverCpu.add(otherProcessCpuSeconds(pid) - serverCpu);
}

// Each run's two halves ran side by side: their ratio drifts less with the load.
RunFigures ratios(const RunFigures &a, const RunFigures &b)
{
    RunFigures r;
    for (size_t i = 0; i < std::min(a.times.size(), b.times.size()); ++i)
        r.add(a.times[i] / b.times[i]);
    return r;
}

void report(const Server &server, const Half &ours, const Half &loop, int n)
{
    std::printf("  against %s (port %d):\n", qPrintable(server.name), server.port);
    auto side = [&](const char *what, const Half &h) {
        std::printf("    %-30s wall min %6.3f s  median %6.3f s (%6.0f mails/s)\n", what, h.wall.min(), h.wall.median(),
                    n / h.wall.median());
        std::printf("    %-30s CPU  min %6.3f s  median %6.3f s (%5.1f us/mail; main thread %.3f s); "
                    "server CPU median %.3f s (%.0f%% of the wall time)\n",
                    "", h.cpu.min(), h.cpu.median(), h.cpu.median() / n * 1e6, h.mainCpu.median(), h.serverCpu.median(),
                    100 * h.serverCpu.median() / h.wall.median());
    };
    side("mailing (queue, send, log)", ours);
    side("bare libcurl loop (same bytes)", loop);
    const RunFigures wall = ratios(ours.wall, loop.wall), cpu = ratios(ours.cpu, loop.cpu);
    std::printf("    %-30s wall min %5.2fx  median %5.2fx  run by run median %5.2fx\n", "mailing / loop",
                ours.wall.min() / loop.wall.min(), ours.wall.median() / loop.wall.median(), wall.median());
    std::printf("    %-30s CPU  min %5.2fx  median %5.2fx  run by run median %5.2fx\n", "",
                ours.cpu.min() / loop.cpu.min(), ours.cpu.median() / loop.cpu.median(), cpu.median());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int blockedRows = argc > 3 ? std::atoi(argv[3]) : 50000;
    QTemporaryDir home;
    QTemporaryDir sink;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    core::open_database();
    const QSqlDatabase db = core::db_conn();

    std::vector<std::unique_ptr<Server>> servers;
    servers.push_back(std::make_unique<Server>());
    if (!startAiosmtpd(*servers.back(), sink.path(), true)) {
        std::printf("aiosmtpd did not start\n");
        return 1;
    }
    {
        auto smtpSink = std::make_unique<Server>();
        QString why;
        if (startSmtpSink(*smtpSink, &why))
            servers.push_back(std::move(smtpSink));
        else
            std::printf("bench_send: without smtp-sink: %s\n", qPrintable(why));
    }

    platform::MailClientConfig config;
    config.smtpHost = QStringLiteral("127.0.0.1");
    config.fromAddress = QStringLiteral("News <news@acme.com>");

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
    assign_entry_numbers(db, addresses);
    {
        // Written as people write them: some with a name, some with a domain in Unicode.
        platform::sql::Transaction tx(db);
        QSqlQuery insert = platform::sql::prepare(db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"));
        for (int i = 0; i < blockedRows; ++i) {
            QString email = QStringLiteral("gone%1@example.org").arg(i);
            if (i % 10 == 1)
                email = QStringLiteral("Gone %1 <%2>").arg(i).arg(email);
            else if (i % 10 == 2)
                email = QStringLiteral("gone%1@bücher.example").arg(i);
            platform::sql::run(insert, {email});
        }
        tx.commit();
    }
    std::printf("bench_send: %d recipients, %d blocked addresses, %d runs, each side first in turn, on", n, blockedRows,
                runs);
    for (const auto &s : servers)
        std::printf(" %s 127.0.0.1:%d", qPrintable(s->name), s->port);
    std::printf(" (discarding)\n  load average before: %s\n", loadAverage().constData());

    // From Send: the queue made from the recipient rows, then the run; the connection's
    // QUIT at the sender's end included.
    RunFigures preparing;
    auto mailing = [&](int port) {
        config.smtpPort = port;
        QElapsedTimer t;
        t.start();
        const qint64 id = prepare_mailing(db, spec, config.fromAddress);
        preparing.add(t.nsecsElapsed() / 1e9);
        RunReport report;
        {
            platform::SmtpSender sender(config);
            report = run_mailing(db, id, sender);
        }
        const double s = t.nsecsElapsed() / 1e9;
        if (report.end != RunReport::Finished || report.sentNow != n)
            std::printf("  mailing did not finish: %d sent\n", report.sentNow);
        return s;
    };

    // A first mailing, not timed, to a storing server: what it stored is what the loop
    // sends. The loop sends it to that server again, and the two sets must agree byte
    // for byte, envelopes included.
    QList<Received> mails;
    {
        QTemporaryDir stored;
        Server storing;
        if (!startAiosmtpd(storing, stored.path(), false)) {
            std::printf("the storing aiosmtpd did not start\n");
            return 1;
        }
        mailing(storing.port);
        mails = readStored(stored.path(), 1, n);
        curlLoop(storing.port, mails);
        const QList<Received> again = readStored(stored.path(), n + 1, n);
        qsizetype same = 0;
        for (qsizetype i = 0; i < std::min(mails.size(), again.size()); ++i) {
            const Received &a = mails.at(i), &b = again.at(i);
            if (a.from == b.from && a.rcpts == b.rcpts && a.data == b.data)
                ++same;
            else if (same == i)
                std::printf("  mail %lld differs: mailing %lld bytes to %s, loop %lld bytes to %s\n",
                            static_cast<long long>(i + 1), static_cast<long long>(a.data.size()),
                            a.rcpts.join(',').constData(), static_cast<long long>(b.data.size()),
                            b.rcpts.join(',').constData());
        }
        std::printf("  the server stored %lld mails of the mailing and %lld of the loop, %lld the same byte for "
                    "byte: %s\n",
                    static_cast<long long>(mails.size()), static_cast<long long>(again.size()),
                    static_cast<long long>(same), mails.size() == n && again.size() == n && same == n ? "yes" : "NO");
    }

    // The composing alone, on this thread: what the composing thread of a mailing spends.
    double composeCpu = 0;
    {
        platform::MessageComposer composer(config);
        const double start = threadCpuSeconds();
        qsizetype bytes = 0;
        for (int i = 0; i < n; ++i) {
            platform::OutgoingMail m;
            m.to = {addresses[i]};
            m.subject = spec.rows[i].subject;
            m.textBody = spec.body;
            bytes += composer.prepare(m).data.size();
        }
        composeCpu = (threadCpuSeconds() - start) / std::max(n, 1);
        if (bytes == 0)
            std::printf("  nothing composed\n");
    }

    std::vector<Half> ours(servers.size()), loop(servers.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t s = 0; s < servers.size(); ++s) {
            const Server &server = *servers[s];
            for (int k = 0; k < 2; ++k) {
                if ((r + int(s) + k) % 2 == 0)
                    measure(ours[s], server, [&] { return mailing(server.port); });
                else
                    measure(loop[s], server, [&] { return curlLoop(server.port, mails); });
            }
            std::printf("  run %d, %-9s %s first: mailing %.3f s (CPU %.3f s), libcurl loop %.3f s (CPU %.3f s)\n",
                        r + 1, qPrintable(server.name), (r + int(s)) % 2 == 0 ? "mailing" : "loop   ",
                        ours[s].wall.times.back(), ours[s].cpu.times.back(), loop[s].wall.times.back(),
                        loop[s].cpu.times.back());
        }
    }
    for (size_t s = 0; s < servers.size(); ++s)
        report(*servers[s], ours[s], loop[s], n);
    std::printf("  of the mailing, the queue made from the rows: median %.3f s\n", preparing.median());
    std::printf("  composing one mail: %.1f us of CPU\n", composeCpu * 1e6);
    std::printf("  load average after: %s\n", loadAverage().constData());
    return 0;
}

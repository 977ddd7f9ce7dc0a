// Rewrites a book in a process of its own, so that tests can kill it at any moment or
// limit the size of the files it may write.
//   rewrite_child [--fsize BYTES] rekey BOOK PASSWORD NEW_PASSWORD
//   rewrite_child [--fsize BYTES] compact BOOK PASSWORD
// The exit code is the outcome's number (0: replaced); the message goes to stderr.
#include "BookRewrite.h"

#include <QCoreApplication>
#include <QStringList>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("--fsize")) {
        // Writing past the limit then fails with EFBIG, as a full disk fails a write.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = args[1].toULongLong();
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        args = args.mid(2);
    }
    TRewriteResult result;
    if (args.size() == 4 && args[0] == QLatin1String("rekey"))
        result = RekeyBook(args[1], args[2], args[3]);
    else if (args.size() == 3 && args[0] == QLatin1String("compact"))
        result = CompactBook(args[1], args[2]);
    else
        return 100;
    std::fprintf(stderr, "%s\n", qPrintable(result.Message));
    return int(result.Outcome);
}

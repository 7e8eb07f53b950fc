// A desk that sends its queue and may be killed on the way: logs in against one address, then
// sends every waiting car through another. Arguments: local store file, log-in API URL,
// sending API URL, user name, password. Prints "stored N" when the pass ends.
#include <QCoreApplication>
#include <cstdio>

#include "database/db.h"
#include "services/api_client.h"
#include "services/reception_queue.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6) return 2;
    db::set_db_path_for_tests(QString::fromLocal8Bit(argv[1]));
    qputenv("VELMARAN_API_URL", argv[2]);
    if (!api::is_success(api::login(QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]))))
        return 3;
    qputenv("VELMARAN_API_URL", argv[3]);
    std::printf("sending\n");
    std::fflush(stdout);
    const reception_queue::PassResult r = reception_queue::send_waiting();
    std::printf("stored %d\n", r.stored);
    return 0;
}

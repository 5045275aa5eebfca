/*
 * Reads, writes and removes binary secrets in the Secret Service through QtKeychain jobs. The
 * service name becomes the job's service and the account becomes its key. Each method builds its
 * job on its own stack and calls finish, which blocks in a nested event loop until the job
 * completes. The method then maps the job's error code to an empty answer, an error or a value.
 */
#include "keychain/secret_service_key_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace tavu::host::platform {
namespace {

QString qtext(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Runs a job to completion; the job is configured by the caller and not auto-deleted.
void finish(QKeychain::Job& job, std::string_view account) {
  // The job lives on the caller's stack, so it must not delete itself when it finishes.
  job.setAutoDelete(false);
  // Refuses to fall back to storing the secret outside the Secret Service.
  job.setInsecureFallback(false);
  job.setKey(qtext(account));
  QEventLoop loop;
  // Connected before the job starts; exec returns only after finished is emitted.
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
}

Error store_error(const QKeychain::Job& job) { return Error{job.errorString().toStdString()}; }

}  // namespace

Result<std::optional<std::string>> SecretServiceKeyStore::read(std::string_view service,
                                                               std::string_view account) {
  QKeychain::ReadPasswordJob job(qtext(service));
  finish(job, account);
  // A missing entry is an ordinary empty answer, not an error.
  if (job.error() == QKeychain::EntryNotFound) return std::optional<std::string>();
  if (job.error() != QKeychain::NoError) return store_error(job);
  const QByteArray bytes = job.binaryData();
  return std::optional<std::string>(std::string(bytes.constData(), bytes.size()));
}

Status SecretServiceKeyStore::write(std::string_view service, std::string_view account,
                                    std::string_view bytes) {
  QKeychain::WritePasswordJob job(qtext(service));
  job.setBinaryData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  finish(job, account);
  if (job.error() != QKeychain::NoError) return store_error(job);
  return ok_status();
}

Status SecretServiceKeyStore::remove(std::string_view service, std::string_view account) {
  QKeychain::DeletePasswordJob job(qtext(service));
  finish(job, account);
  // Removing an entry that does not exist counts as success.
  if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
    return store_error(job);
  }
  return ok_status();
}

}  // namespace tavu::host::platform

#pragma once

#include <QString>

// A folder of its own file system while this lives: a memory file system of a few
// bytes that fills (ENOSPC), or one that may be made read-only (EROFS, which stops root
// as well, unlike the folder's permissions). Needs the right to mount; mounted() says
// whether it is there. Unmounted when the object goes: what was written in it is gone.
class SmallMount {
public:
    SmallMount(const QString &folder, qint64 bytes);
    ~SmallMount();
    SmallMount(const SmallMount &) = delete;
    SmallMount &operator=(const SmallMount &) = delete;

    bool mounted() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Writes into it fail from now on (EROFS); false when it could not be remounted.
    bool makeReadOnly();

private:
    QString m_folder;
    QString m_error;
};

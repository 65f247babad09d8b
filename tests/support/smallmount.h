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

// Two disks of their own (ext4 images in images) taken in turn at folder through one loop
// device, as two disks plugged in turn through one device node: both have the same device
// number, and folder, at the top of each, the same inode. Needs the right to mount and a free
// loop device; ready() says whether they are there. Neither is in when the object goes. One such
// object lives on the machine at a time: a second waits until the first has gone.
class DisksInTurn {
public:
    DisksInTurn(const QString &folder, const QString &images);
    ~DisksInTurn();
    DisksInTurn(const DisksInTurn &) = delete;
    DisksInTurn &operator=(const DisksInTurn &) = delete;

    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Takes the disk in folder out and puts disk (0 or 1) in its place; false, with error() set,
    // when it cannot be done through the same loop device.
    bool use(int disk);
    // Takes the disk in folder out, leaving its empty mount point.
    bool takeOut();
    // Makes disk to a block-for-block copy of disk from (the same UUID and file system id), as
    // a disk cloned for safe keeping is; the disk in folder is taken out first.
    bool copyDisk(int from, int to);

private:
    QString m_folder;
    QString m_images[2];
    QString m_device; // the loop device, "" before the first use
    int m_in = -1;
    int m_lock = -1; // held while the object lives
    QString m_error;
};

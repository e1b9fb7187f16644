// What the page shows of a FAT disk's file beyond the other tools' rows:
// the folder it is in, its time and clusters, the clusters not read whole.
// d88fat's -j gives each file its path below the disk's folder and its
// "modified", "clusters" and "unreadClusters".
import {t} from './i18n.js';

// The folders a file is in, as the tool wrote them: the parts of its path
// between the disk's folder and its name ([] in the root folder, and for a
// file not written, which has no path).
export function fatFolders(file, diskFolder) {
  if (file.path === null || file.path === undefined) return [];
  const parts = file.path.split('/');
  parts.pop();
  if (diskFolder && parts[0] === diskFolder) parts.shift();
  return parts;
}

// Runs of cluster numbers: 5, 6, 7, 9 as "5-7 9".
function clusterRuns(clusters) {
  const runs = [];
  for (let i = 0; i < clusters.length;) {
    let j = i;
    while (j + 1 < clusters.length && clusters[j + 1] === clusters[j] + 1) ++j;
    runs.push(j === i ? `${clusters[i]}` : `${clusters[i]}-${clusters[j]}`);
    i = j + 1;
  }
  return runs.join(' ');
}

// "2026-12-13T19:02:06" as "2026-12-13 19:02:06"; '' for none.
function timeText(modified) {
  return modified ? modified.replace('T', ' ') : '';
}

export function fatPlaceText(file) {
  const clusters = file.clusters || [];
  const where = clusters.length ? t('placeFat', clusters.length, clusterRuns(clusters)) : t('placeFatNone');
  const time = timeText(file.modified);
  return time ? `${time} · ${where}` : where;
}

// The damage of a file some of whose clusters were not read in full, else
// null (the common words apply).
export function fatDamage(file) {
  if (file.path === null || !file.unreadClusters || file.unreadClusters.length === 0) return null;
  return {text: t('unreadClusters', clusterRuns(file.unreadClusters)), bad: true};
}

// The sort key of the place column: the file's time, then its first cluster.
export function fatPlaceKey(file) {
  return `${file.modified || ''} ${String((file.clusters || [0])[0]).padStart(6, '0')}`;
}

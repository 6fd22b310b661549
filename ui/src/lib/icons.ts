// The line icons of the web UI by the names the pages use. The drawings are
// Lucide's (ISC licence, see the bundle's licences/lucide.txt).
import {
  ArrowRight, AudioLines, Calendar, ChartNoAxesColumn, Check, ChevronDown, ChevronUp, Copy, Download, EighthNotes,
  Ellipsis, Folder, Funnel, GripVertical, Headphones, Info, Maximize2, MessageCircle, Mic, NotebookPen, Pause,
  Pencil, PictureInPicture2, Pin, Play, Plus, RotateCcw, RotateCcwClock, Search, Settings, ShieldCheck, SkipBack,
  SkipForward, SlidersHorizontal, Sparkles, Square, Tag, Trash, Upload, X,
  type IconNode,
} from 'lucide';

export type { IconNode };

export const ICONS = {
  mini: PictureInPicture2,
  pin: Pin,
  expand: Maximize2,
  sliders: SlidersHorizontal,
  shield: ShieldCheck,
  info: Info,
  copy: Copy,
  grip: GripVertical,
  up: ChevronUp,
  down: ChevronDown,
  previous: SkipBack,
  next: SkipForward,
  pause: Pause,
  retry: RotateCcw,
  headphones: Headphones,
  download: Download,
  upload: Upload,
  trash: Trash,
  filter: Funnel,
  folder: Folder,
  tag: Tag,
  music: EighthNotes,
  bubble: MessageCircle,
  more: Ellipsis,
  edit: Pencil,
  mic: Mic,
  history: RotateCcwClock,
  memo: NotebookPen,
  stats: ChartNoAxesColumn,
  ai: Sparkles,
  settings: Settings,
  play: Play,
  stop: Square,
  arrow: ArrowRight,
  plus: Plus,
  wave: AudioLines,
  search: Search,
  close: X,
  check: Check,
  calendar: Calendar,
} as const satisfies Record<string, IconNode>;

export type IconName = keyof typeof ICONS;

/** The drawing of an icon; unknown names draw the microphone. */
export function iconDrawing(name: string): IconNode {
  return Object.hasOwn(ICONS, name) ? ICONS[name as IconName] : ICONS.mic;
}

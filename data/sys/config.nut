// Start-up configuration of the demo: the title, the first line of the log, the controller
// layouts the configuration window offers, and how many pads it lists.

confSetGameTitle("Bullet Duel");
confSetLogHeader("Bullet Duel demo");

// Button flags.
const OPTIONAL = 1;   // may stay unassigned
const DIRECTION = 2;  // a direction: offered axis halves and hat directions first
const ANALOG = 4;     // may take an axis as an analog value

// DirectInput key codes of the default keyboard assignment.
const KEY_ESCAPE = 0x01;
const KEY_A = 0x1E;
const KEY_S = 0x1F;
const KEY_Z = 0x2C;
const KEY_X = 0x2D;
const KEY_C = 0x2E;
const KEY_SPACE = 0x39;
const KEY_UP = 0xC8;
const KEY_LEFT = 0xCB;
const KEY_RIGHT = 0xCD;
const KEY_DOWN = 0xD0;

// Both layouts share the buttons after the four directions: name, flags, default key.
actions <- [
    ["ショット", 0, KEY_Z],
    ["ボム", 0, KEY_X],
    ["低速", 0, KEY_C],
    ["ジャンプ", 0, KEY_SPACE],
    ["ガード", OPTIONAL, KEY_A],
    ["挑発", OPTIONAL, KEY_S],
    ["ポーズ", OPTIONAL, KEY_ESCAPE],
];

function addLayout(type, name, directionFlags) {
    confSetInputType(type, name);
    confAddInputButton(type, "上", directionFlags, KEY_UP);
    confAddInputButton(type, "下", directionFlags, KEY_DOWN);
    confAddInputButton(type, "左", directionFlags, KEY_LEFT);
    confAddInputButton(type, "右", directionFlags, KEY_RIGHT);
    foreach (a in actions) confAddInputButton(type, a[0], a[1], a[2]);
}

addLayout(0, "デジタル", DIRECTION);
addLayout(1, "アナログ", DIRECTION | ANALOG);

confSetInputPadCount(2);

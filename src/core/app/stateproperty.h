#pragma once

// A state field the window shows: a Qt property with a getter, a setter that does nothing when
// the value is unchanged, and a change signal. Use inside a Q_OBJECT class; leaves `private:`.
#define GAVRELLO_STATE(Type, name, setter, initial)                                                 \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                               \
public:                                                                                             \
    Type name() const { return m_##name; }                                                          \
    void setter(const Type& value)                                                                  \
    {                                                                                               \
        if (m_##name == value)                                                                      \
            return;                                                                                 \
        m_##name = value;                                                                           \
        Q_EMIT name##Changed();                                                                     \
    }                                                                                               \
    Q_SIGNAL void name##Changed();                                                                  \
                                                                                                    \
private:                                                                                            \
    Type m_##name = initial;
